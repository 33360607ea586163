/*
 * Reads, writes and compares line-parameter profiles kept as JSON text. Read_Profile checks the
 * path's kind and size and reads at most one byte past Profile_Max_Bytes. It then hands the text
 * to parse, which checks format and version and takes baud and parity for the serial and mbus
 * sides through take, stopping at the first fault. Profile_Text builds the JSON from the
 * code-table texts. Write_Profile puts that text in a newly created file beside the target and
 * renames it over the target. Every outcome travels as a TProfile_Read, whose Fault is None only
 * on success.
 */
#include "profile.h"

#include "run_owner.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A value quoted in a message stays on one short line, whatever the file held.
std::string shown(const json& Value) {
    constexpr std::size_t Longest = 40;
    // Strings are shown as they are. Other values are dumped compactly, with invalid UTF-8
    // replaced rather than thrown on.
    std::string Text = Value.is_string() ? Value.get<std::string>()
                                         : Value.dump(-1, ' ', false, json::error_handler_t::replace);
    // Control characters become blanks, so a newline or tab inside a value cannot break the
    // message line.
    for (char& C : Text)
        if (static_cast<unsigned char>(C) < 0x20) C = ' ';
    // A 50-character value shows as its first 40 characters followed by "...".
    if (Text.size() > Longest) Text = Text.substr(0, Longest) + "...";
    return Text;
}

TProfile_Read fault(TProfile_Fault Fault, std::string Field = {}, std::string Value = {}) {
    TProfile_Read Read;
    Read.Fault = Fault;
    Read.Field = std::move(Field);
    Read.Value = std::move(Value);
    return Read;
}

TProfile_Read unreadable(std::error_code Error) {
    TProfile_Read Read;
    Read.Fault = TProfile_Fault::Unreadable;
    Read.Error = Error;
    return Read;
}

// One value of a side: its code in Table, or the fault that keeps it from being one.
template <std::size_t N>
TProfile_Read take(const json& Side, const std::string& Side_Name, const char* Key,
                   const std::array<std::string_view, N>& Table, std::uint8_t& Code) {
    const std::string Field = Side_Name + "." + Key;
    const auto Found = Side.find(Key);
    if (Found == Side.end()) return fault(TProfile_Fault::Missing_Field, Field);
    // A value that is no string, such as the number 2400, gets -1 just as an unknown text does, so
    // both end as Bad_Value with the value quoted.
    const int Index = Found->is_string() ? Code_Of(Table, Found->get<std::string>()) : -1;
    if (Index < 0) return fault(TProfile_Fault::Bad_Value, Field, shown(*Found));
    // The value's index in its table is its code.
    Code = static_cast<std::uint8_t>(Index);
    // A default TProfile_Read has Fault None, which the caller tests before going on.
    return {};
}

TProfile_Read parse(const std::string& Text) {
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    const json Doc = json::parse(Text, nullptr, false);
    if (Doc.is_discarded()) return fault(TProfile_Fault::Not_Json);
    // An array, or an object without the right format string, is Foreign before its version is
    // looked at.
    if (!Doc.is_object()) return fault(TProfile_Fault::Foreign);
    const auto Format = Doc.find("format");
    if (Format == Doc.end() || !Format->is_string() || Format->get<std::string>() != Profile_Format)
        return fault(TProfile_Fault::Foreign);
    const auto Version = Doc.find("version");
    if (Version == Doc.end()) return fault(TProfile_Fault::Missing_Field, "version");
    // Zero, negative, fractional or quoted versions are Bad_Value. A later version is Newer, so
    // its fields are never judged by this version's rules.
    if (!Version->is_number_integer() || Version->get<std::int64_t>() < 1)
        return fault(TProfile_Fault::Bad_Value, "version", shown(*Version));
    if (Version->get<std::int64_t>() > Profile_Version)
        return fault(TProfile_Fault::Newer, "version", shown(*Version));

    TProfile_Read Read;
    // The sides go serial then mbus, each baud before parity, so the fault reported is the first
    // in Profile_Fields order. Keys other than these are never looked at.
    for (const std::string Side_Name : {"serial", "mbus"}) {
        const auto Side = Doc.find(Side_Name);
        if (Side == Doc.end()) return fault(TProfile_Fault::Missing_Field, Side_Name);
        if (!Side->is_object()) return fault(TProfile_Fault::Bad_Value, Side_Name, shown(*Side));
        const bool Serial = Side_Name == "serial";
        // The side picks the baud table and the field the code goes into, since serial and mbus
        // bauds have separate tables.
        TProfile_Read Taken = Serial ? take(*Side, Side_Name, "baud", Serial_Baud_Texts, Read.Params.Ser_Baud)
                                     : take(*Side, Side_Name, "baud", MBus_Baud_Texts, Read.Params.MBus_Baud);
        if (Taken.Fault != TProfile_Fault::None) return Taken;
        Taken = take(*Side, Side_Name, "parity", Parity_Texts,
                     Serial ? Read.Params.Ser_Par : Read.Params.MBus_Par);
        if (Taken.Fault != TProfile_Fault::None) return Taken;
    }
    // take has filled Params in place; Field and Value stay empty.
    return Read;
}

} // namespace

std::array<std::string_view, 4> Param_Texts(const TLineParams& Params) {
    return {Serial_Baud_Text(Params.Ser_Baud), Parity_Text(Params.Ser_Par), MBus_Baud_Text(Params.MBus_Baud),
            Parity_Text(Params.MBus_Par)};
}

TProfile_Read Read_Profile(const std::string& Path) {
    std::error_code Error;
    const fs::file_status Status = fs::status(Path, Error);
    // This is checked before Error, so a missing file reads as Missing whether or not Error was
    // set as well.
    if (Status.type() == fs::file_type::not_found) return fault(TProfile_Fault::Missing);
    if (Error) return unreadable(Error);
    if (fs::is_directory(Status)) return unreadable(std::make_error_code(std::errc::is_a_directory));
    // Sockets, pipes and device files are refused without being opened.
    if (!fs::is_regular_file(Status)) return unreadable(std::make_error_code(std::errc::invalid_argument));
    const std::uintmax_t Size = fs::file_size(Path, Error);
    if (Error) return unreadable(Error);
    if (Size > Profile_Max_Bytes) return fault(TProfile_Fault::Too_Large);

    // errno is cleared so a value found after a failed open belongs to it. EIO is used when the
    // stream left none.
    errno = 0;
    std::ifstream In(Path, std::ios::binary);
    if (!In) return unreadable(std::error_code(errno ? errno : EIO, std::generic_category()));
    // Bounded again while reading: the file may have grown since its size was taken.
    std::string Text(Profile_Max_Bytes + 1, '\0');
    // The read asks for one byte past the bound. A file measured at 64 KiB that has grown to 70
    // KiB yields 65537 bytes and is refused below.
    In.read(Text.data(), static_cast<std::streamsize>(Text.size()));
    // A file shorter than the buffer sets eof and fail, which is expected; only bad marks a read
    // error.
    if (In.bad()) return unreadable(std::make_error_code(std::errc::io_error));
    Text.resize(static_cast<std::size_t>(In.gcount()));
    if (Text.size() > Profile_Max_Bytes) return fault(TProfile_Fault::Too_Large);
    return parse(Text);
}

std::string Profile_Text(const TLineParams& Params) {
    const auto Texts = Param_Texts(Params);
    // Each table text is copied from its string_view into a std::string for the JSON value.
    const auto text = [&](std::size_t I) { return std::string(Texts[I]); };
    // Kept in this order, so the file reads as the window shows it.
    nlohmann::ordered_json Doc = nlohmann::ordered_json::object();
    Doc["format"] = std::string(Profile_Format);
    Doc["version"] = Profile_Version;
    Doc["serial"] = {{"baud", text(0)}, {"parity", text(1)}};
    Doc["mbus"] = {{"baud", text(2)}, {"parity", text(3)}};
    // Indented by two spaces, with a final newline.
    return Doc.dump(2) + "\n";
}

bool Write_Profile(const std::string& Path, const TLineParams& Params, std::error_code& Error) {
    const std::string Text = Profile_Text(Params);
    // Named after the profile and this process, so two runs saving the same profile never share one.
    std::string Temporary;
    // The attempt number keeps names apart within one process. Names 0 to 99 are tried, and any
    // error other than file_exists stops at once, so a leftover file is never overwritten.
    for (int Attempt = 0;; ++Attempt) {
        Temporary = Path + ".~" + std::to_string(Own_Process_Id()) + "-" + std::to_string(Attempt) + ".tmp";
        if (Create_New_File(Temporary, Error)) break;
        if (Error != std::errc::file_exists || Attempt == 99) return false;
    }
    // drop removes the temporary after any later failure and ignores the removal's own error, so
    // Error keeps the first cause.
    const auto drop = [&](std::error_code Why) {
        std::error_code Ignored;
        fs::remove(Temporary, Ignored);
        Error = Why;
        return false;
    };
    {
        errno = 0;
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        if (!Out) return drop(std::error_code(errno ? errno : EIO, std::generic_category()));
        errno = 0;
        Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
        // Flushing before the check makes a write error still held in the buffer show up here.
        Out.flush();
        if (!Out) return drop(std::error_code(errno ? errno : EIO, std::generic_category()));
        errno = 0;
        // Closing can fail too, and a failed close may mean the bytes never reached the file.
        Out.close();
        if (!Out) return drop(std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    // An existing file at Path is replaced by the rename. Until then it keeps its old contents.
    fs::rename(Temporary, Path, Error);
    if (Error) return drop(Error);
    return true;
}

bool Serial_Side_Fixed(const TLineParams& Params) {
    return Params.Ser_Baud == Serial_Baud_Fixed && Params.Ser_Par == Serial_Parity_Fixed;
}

bool Same_Params(const TLineParams& A, const TLineParams& B) {
    return A.Ser_Baud == B.Ser_Baud && A.Ser_Par == B.Ser_Par && A.MBus_Baud == B.MBus_Baud &&
           A.MBus_Par == B.MBus_Par;
}
