// Profiles: what is written reads back the same, and every file that is no usable profile is
// refused with its own reason.

#include "profile.h"

#include "file_size_limit.h"
#include "test_folder.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Reads the file in binary so line endings come back exactly as written. A file that cannot be
// opened gives an empty string, because nothing can be copied out of its buffer.
std::string read_all(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// The temporary stream truncates any earlier file at this path. Binary mode plus the string's own
// length write every byte as given, including the two NUL bytes of the "binary" case.
void write_all(const fs::path& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// Sorted because the order of directory_iterator is unspecified, so a test can compare the result
// with a fixed list.
std::vector<std::string> names_in(const fs::path& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Codes are walked only up to the size of the serial baud table; a place whose table is shorter
// skips the codes past its end through the continue below.
TEST(Profile, EveryCodeOfEveryTableRoundTrips) {
    const TTestFolder Dir("profile");
    const std::string Path = (Dir / "p.json").string();
    // Each table walked in full on its own place; the other places stay at a code of their own.
    for (std::uint8_t Code = 0; Code < Serial_Baud_Texts.size(); ++Code) {
        for (int Place = 0; Place < 4; ++Place) {
            // Reset on every round so that only the place under test differs from this base. For
            // example, Place 2 with Code 0 sets only MBus_Baud to 0.
            TLineParams P{9, 1, 3, 2};
            // Indexed by Place in the same order as the member chosen on the next line;
            // Parity_Texts appears twice because both sides take their parity from it.
            const std::size_t Sizes[] = {Serial_Baud_Texts.size(), Parity_Texts.size(),
                                         MBus_Baud_Texts.size(), Parity_Texts.size()};
            if (Code >= Sizes[Place]) continue;
            (Place == 0 ? P.Ser_Baud : Place == 1 ? P.Ser_Par : Place == 2 ? P.MBus_Baud : P.MBus_Par) = Code;
            // The int cast makes the uint8_t print as a number rather than as a character.
            SCOPED_TRACE(testing::Message() << "place " << Place << " code " << int(Code));
            std::error_code Error;
            ASSERT_TRUE(Write_Profile(Path, P, Error)) << Error.message();
            const TProfile_Read Read = Read_Profile(Path);
            // On failure the file's text is printed, so the bytes that did not read back can be
            // seen.
            ASSERT_EQ(Read.Fault, TProfile_Fault::None) << read_all(Path);
            EXPECT_TRUE(Same_Params(Read.Params, P));
        }
    }
    // Only the profile is left: no temporary file stays beside it.
    EXPECT_EQ(names_in(Dir), std::vector<std::string>{"p.json"});
}

// The four codes {9, 0, 3, 1} are expected to come out as 115200, NONE, 2400 and EVEN, the texts
// searched for below.
TEST(Profile, TheFileHoldsTheTableTextsAndItsFormat) {
    const TTestFolder Dir("profile");
    const fs::path Path = Dir / "p.json";
    std::error_code Error;
    ASSERT_TRUE(Write_Profile(Path.string(), {9, 0, 3, 1}, Error));
    // Read by another reader than ours: what a person or a script finds in the file.
    const std::string Text = read_all(Path);
    // Each check is a plain substring search, so it relies on the writer putting exactly one blank
    // after each colon. Output that is equal as JSON but spaced differently would fail here.
    for (const char* Part : {"\"format\": \"sw40815-profile\"", "\"version\": 1", "\"baud\": \"115200\"",
                             "\"parity\": \"NONE\"", "\"baud\": \"2400\"", "\"parity\": \"EVEN\""})
        EXPECT_NE(Text.find(Part), std::string::npos) << Part << " in " << Text;
    // "baud" and "parity" each occur on both sides, so only the order of the two sections can be
    // checked. Which side holds which value shows only through the values differing.
    EXPECT_LT(Text.find("\"serial\""), Text.find("\"mbus\""));
}

// Field is the dotted path of the member at fault, such as "mbus.baud", and Value is its text
// without quotes. Both stay empty when the file fails before any field can be named.
TEST(Profile, EachDamageHasItsOwnReason) {
    const TTestFolder Dir("profile");
    const std::string Good_Serial = R"("serial": {"baud": "115200", "parity": "NONE"})";
    const std::string Good_MBus = R"("mbus": {"baud": "2400", "parity": "EVEN"})";
    const std::string Head = R"({"format": "sw40815-profile", "version": 1, )";
    // Some cases fix which check comes first. "newer" and "another format" have no sides at all,
    // yet give Newer and Foreign, and "no format" is complete yet Foreign. So format and version
    // are judged before the two sides are looked at.
    const struct {
        const char* Name;
        std::string Text;
        TProfile_Fault Fault;
        const char* Field;
        const char* Value;
    } Cases[] = {
        {"empty", "", TProfile_Fault::Not_Json, "", ""},
        {"cut short", Head + Good_Serial, TProfile_Fault::Not_Json, "", ""},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), TProfile_Fault::Not_Json, "", ""},
        {"a list", "[1, 2]", TProfile_Fault::Foreign, "", ""},
        {"no format", R"({"version": 1, )" + Good_Serial + ", " + Good_MBus + "}", TProfile_Fault::Foreign,
         "", ""},
        {"another format", R"({"format": "other", "version": 1})", TProfile_Fault::Foreign, "", ""},
        {"newer", R"({"format": "sw40815-profile", "version": 2})", TProfile_Fault::Newer, "version", "2"},
        {"no version", R"({"format": "sw40815-profile", )" + Good_Serial + ", " + Good_MBus + "}",
         TProfile_Fault::Missing_Field, "version", ""},
        {"version a text", R"({"format": "sw40815-profile", "version": "1"})", TProfile_Fault::Bad_Value,
         "version", "1"},
        {"version 0", R"({"format": "sw40815-profile", "version": 0})", TProfile_Fault::Bad_Value, "version",
         "0"},
        {"no M-Bus side", Head + Good_Serial + "}", TProfile_Fault::Missing_Field, "mbus", ""},
        {"no serial parity", Head + R"("serial": {"baud": "115200"}, )" + Good_MBus + "}",
         TProfile_Fault::Missing_Field, "serial.parity", ""},
        {"M-Bus baud outside its table",
         Head + Good_Serial + R"(, "mbus": {"baud": "115200", "parity": "EVEN"}})", TProfile_Fault::Bad_Value,
         "mbus.baud", "115200"},
        {"baud as a number", Head + Good_Serial + R"(, "mbus": {"baud": 2400, "parity": "EVEN"}})",
         TProfile_Fault::Bad_Value, "mbus.baud", "2400"},
        {"parity in small letters", Head + Good_Serial + R"(, "mbus": {"baud": "2400", "parity": "even"}})",
         TProfile_Fault::Bad_Value, "mbus.parity", "even"},
        {"serial baud outside its table",
         Head + R"("serial": {"baud": "110", "parity": "NONE"}, )" + Good_MBus + "}",
         TProfile_Fault::Bad_Value, "serial.baud", "110"},
        {"side not an object", Head + R"("serial": "115200", )" + Good_MBus + "}", TProfile_Fault::Bad_Value,
         "serial", "115200"},
        {"value quoted short",
         Head + Good_Serial + R"(, "mbus": {"baud": ")" + std::string(500, '9') + R"(", "parity": "EVEN"}})",
         TProfile_Fault::Bad_Value, "mbus.baud", "9999999999999999999999999999999999999999..."},
    };
    // Every case reuses p.json, and write_all truncates it, so nothing from the previous case
    // remains.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const fs::path Path = Dir / "p.json";
        write_all(Path, C.Text);
        const TProfile_Read Read = Read_Profile(Path.string());
        EXPECT_EQ(Read.Fault, C.Fault);
        EXPECT_EQ(Read.Field, C.Field);
        EXPECT_EQ(Read.Value, C.Value);
    }

    // Unknown members around the four values do not make a profile foreign.
    write_all(Dir / "extra.json", Head + Good_Serial + ", " + Good_MBus + R"(, "note": "bench 3"})");
    const TProfile_Read Extra = Read_Profile((Dir / "extra.json").string());
    EXPECT_EQ(Extra.Fault, TProfile_Fault::None);
    // The expected codes are the ones that Good_Serial and Good_MBus spell out, so the extra
    // "note" member changed nothing that was read.
    EXPECT_TRUE(Same_Params(Extra.Params, {9, 0, 3, 1}));
}

TEST(Profile, FilesThatAreNoProfileAreNotRead) {
    const TTestFolder Dir("profile");
    EXPECT_EQ(Read_Profile((Dir / "missing.json").string()).Fault, TProfile_Fault::Missing);
    // A directory under a profile's name cannot be read as a file. It must give Unreadable with an
    // error code set, not Missing.
    fs::create_directory(Dir / "folder.json");
    const TProfile_Read Folder = Read_Profile((Dir / "folder.json").string());
    EXPECT_EQ(Folder.Fault, TProfile_Fault::Unreadable);
    EXPECT_TRUE(Folder.Error);
    // A profile's text with blanks after it, one byte past the limit.
    std::error_code Error;
    ASSERT_TRUE(Write_Profile((Dir / "large.json").string(), {9, 0, 3, 1}, Error));
    const std::string Text = read_all(Dir / "large.json");
    // Trailing blanks are valid JSON, so size is the only thing wrong here. This needs the written
    // profile to be shorter than Profile_Max_Bytes, or the unsigned subtraction wraps around.
    write_all(Dir / "large.json", Text + std::string(Profile_Max_Bytes + 1 - Text.size(), ' '));
    EXPECT_EQ(Read_Profile((Dir / "large.json").string()).Fault, TProfile_Fault::Too_Large);
    // Exactly Profile_Max_Bytes is still read, so the limit is inclusive.
    write_all(Dir / "large.json", Text + std::string(Profile_Max_Bytes - Text.size(), ' '));
    EXPECT_EQ(Read_Profile((Dir / "large.json").string()).Fault, TProfile_Fault::None);
}

TEST(Profile, AFailedWriteLeavesTheOldFile) {
    const TTestFolder Dir("profile");
    const fs::path Path = Dir / "p.json";
    std::error_code Error;
    ASSERT_TRUE(Write_Profile(Path.string(), {9, 0, 3, 1}, Error));
    const std::string Old = read_all(Path);

    // A folder that does not exist: nothing can be made there.
    EXPECT_FALSE(Write_Profile((Dir / "no-folder" / "p.json").string(), {9, 0, 5, 0}, Error));
    // A refused write must report why through Error, not only return false.
    EXPECT_TRUE(Error);

    // Skips the rest of the test where a file size limit cannot be set; the folder case above has
    // already been checked.
    if (const char* Why = Missing(TTest_Need::File_Size_Limit)) GTEST_SKIP() << Why;
    {
        // The disk full after a few bytes: the write or its flush fails.
        const TFile_Size_Limit Full(8);
        // Cleared so that the check after the block shows this write's failure, not the one left
        // by the missing folder.
        Error.clear();
        EXPECT_FALSE(Write_Profile(Path.string(), {9, 0, 5, 0}, Error));
    }
    // Checked once Full has gone out of scope.
    EXPECT_TRUE(Error);
    // The profile written first must be unchanged, byte for byte.
    EXPECT_EQ(read_all(Path), Old);
    EXPECT_EQ(names_in(Dir), std::vector<std::string>{"p.json"});
}

} // namespace
