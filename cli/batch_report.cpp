/*
 * Turns the rows of a batch into its report and writes that report to disk. Step_Result_Id,
 * Converter_State_Id and Row_Result_Id give the fixed words that the JSON form and the CSV form
 * share. Batch_Row_Json and Write_Batch_Csv lay out the same fields, with JSON nesting the
 * adapter's three. Save_Batch_Report picks the form by the file's extension and builds the whole
 * text in memory. It then writes that text to a new temporary file beside the target and renames
 * it over the target only after the write has been checked.
 */
#include "batch_report.h"

#include "run_owner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

// Both report forms take their step word from here; srNot_Run and any value outside the enum fall
// out of the switch and read "not-run".
std::string_view Step_Result_Id(TStepResult Result) {
    switch (Result) {
    case TStepResult::srOk:
        return "ok";
    case TStepResult::srFailed:
        return "failed";
    case TStepResult::srInterrupted:
        return "interrupted";
    case TStepResult::srNot_Run:
        break;
    }
    return "not-run";
}

// csWritten and any value outside the enum leave the switch and read "written".
std::string_view Converter_State_Id(TConverterState State) {
    switch (State) {
    case TConverterState::csUntouched:
        return "untouched";
    case TConverterState::csHalf_Written:
        return "half-written";
    case TConverterState::csWritten:
        break;
    }
    return "written";
}

std::string_view Row_Result_Id(const TBatchRow& Row) {
    // Interrupted outranks the exit status: a stopped row reads "interrupted" whatever its Exit,
    // and otherwise only Exit 0 reads "ok".
    if (Row.Interrupted) return "interrupted";
    return Row.Exit == 0 ? "ok" : "failed";
}

namespace {

json params_json(const std::optional<TLineParams>& P) {
    // A missing parameter set becomes JSON null. A present one gets the texts of each side plus
    // "bytes", the four raw codes in serial baud, serial parity, M-Bus baud, M-Bus parity order,
    // so a reader sees the codes themselves beside their names.
    if (!P) return nullptr;
    return {{"serial", {{"baud", Serial_Baud_Text(P->Ser_Baud)}, {"parity", Parity_Text(P->Ser_Par)}}},
            {"mbus", {{"baud", MBus_Baud_Text(P->MBus_Baud)}, {"parity", Parity_Text(P->MBus_Par)}}},
            {"bytes", {P->Ser_Baud, P->Ser_Par, P->MBus_Baud, P->MBus_Par}}};
}

// "115200 NONE / 2400 EVEN": the serial side, then the M-Bus side.
std::string params_text(const std::optional<TLineParams>& P) {
    // In CSV a missing set is an empty cell, not a word.
    if (!P) return {};
    return std::string(Serial_Baud_Text(P->Ser_Baud)) + " " + std::string(Parity_Text(P->Ser_Par)) + " / " +
           std::string(MBus_Baud_Text(P->MBus_Baud)) + " " + std::string(Parity_Text(P->MBus_Par));
}

std::string csv_field(const std::string& Text) {
    // A field holding no comma, quote, CR or LF passes unchanged; otherwise the whole field is
    // quoted and every quote doubled, so say "hi" becomes "say ""hi""".
    if (Text.find_first_of(",\"\r\n") == std::string::npos) return Text;
    std::string Quoted = "\"";
    for (const char C : Text)
        Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
    return Quoted + "\"";
}

std::string joined(const std::vector<std::string>& Parts, const char* Between) {
    std::string Text;
    for (const auto& P : Parts)
        Text += (Text.empty() ? "" : Between) + P;
    return Text;
}

std::string seconds_text(double Seconds) {
    char Text[32];
    // Always three decimals, so 2.5 becomes "2.500"; snprintf cuts the text at the buffer's end
    // rather than run past it.
    std::snprintf(Text, sizeof Text, "%.3f", Seconds);
    return Text;
}

} // namespace

json Batch_Row_Json(const TBatchRow& Row) {
    json Steps = json::array();
    for (const auto& S : Row.Steps) {
        json Step{{"step", S.Step}, {"result", Step_Result_Id(S.Result)}};
        // Only a step with a nonzero Exit carries "exit_code", which keeps the usual successful
        // and not-run steps short.
        if (S.Exit != 0) Step["exit_code"] = S.Exit;
        Steps.push_back(Step);
    }
    // Empty strings for the image and CRC, and an unset Verified, become null, so "no value"
    // differs from a value. Seconds are rounded to milliseconds: 12.34567 gives round(12345.67) =
    // 12346, then 12.346.
    return {{"when", Row.When},
            {"port", Row.Port},
            {"path", Row.Path},
            {"adapter", {{"maker", Row.Maker}, {"product", Row.Product}, {"serial", Row.Serial}}},
            {"applied", Row.Applied},
            {"before", params_json(Row.Before)},
            {"after", params_json(Row.After)},
            {"image", Row.Image.empty() ? json(nullptr) : json(Row.Image)},
            {"image_crc32", Row.Image_Crc32.empty() ? json(nullptr) : json(Row.Image_Crc32)},
            {"verified", Row.Verified ? json(*Row.Verified) : json(nullptr)},
            {"result", Row_Result_Id(Row)},
            {"exit_code", Row.Exit},
            {"converter", Converter_State_Id(Row.State)},
            {"seconds", std::round(Row.Seconds * 1000) / 1000},
            {"blocks_repeated", Row.Repeated},
            {"steps", Steps},
            {"message", Row.Message}};
}

json Batch_Json(const std::vector<TBatchRow>& Rows, int Exit) {
    json List = json::array();
    for (const auto& Row : Rows)
        List.push_back(Batch_Row_Json(Row));
    // "ok" is true only for exit status 0, and every row goes through Batch_Row_Json, so a single
    // row and the whole batch share one layout.
    return {{"command", "batch"}, {"ok", Exit == 0}, {"exit_code", Exit}, {"converters", List}};
}

void Write_Batch_Csv(const std::vector<TBatchRow>& Rows, std::ostream& Out) {
    // The column order here must match the Fields array below field for field; each line ends in
    // CRLF.
    Out << "when,port,path,maker,product,serial,applied,before,after,image,image_crc32,verified,result,"
           "exit_code,converter,seconds,blocks_repeated,steps,message\r\n";
    for (const auto& Row : Rows) {
        std::vector<std::string> Steps;
        for (const auto& S : Row.Steps)
            Steps.push_back(S.Step + " " + std::string(Step_Result_Id(S.Result)) +
                            (S.Exit != 0 ? " " + std::to_string(S.Exit) : ""));
        // In header order. Verified gives "yes", "no" or an empty cell when no comparison ended.
        const std::string Fields[] = {
            Row.When,
            Row.Port,
            Row.Path,
            Row.Maker,
            Row.Product,
            Row.Serial,
            joined(Row.Applied, " "),
            params_text(Row.Before),
            params_text(Row.After),
            Row.Image,
            Row.Image_Crc32,
            Row.Verified ? (*Row.Verified ? "yes" : "no") : "",
            std::string(Row_Result_Id(Row)),
            std::to_string(Row.Exit),
            std::string(Converter_State_Id(Row.State)),
            seconds_text(Row.Seconds),
            std::to_string(Row.Repeated),
            joined(Steps, "; "),
            Row.Message,
        };
        bool First = true;
        for (const auto& F : Fields) {
            // A comma goes before every field but the first, and every field passes through
            // csv_field.
            Out << (First ? "" : ",") << csv_field(F);
            First = false;
        }
        Out << "\r\n";
    }
}

TReportFormat Report_Format(const std::string& Path) {
    // Only the text after the last dot counts, lowercased, so "Run.CSV" gives ".csv" and
    // "a.b.json" gives ".json". "report" or "report.txt" give rfUnknown.
    std::string Extension = fs::path(Path).extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    if (Extension == ".json") return TReportFormat::rfJson;
    if (Extension == ".csv") return TReportFormat::rfCsv;
    return TReportFormat::rfUnknown;
}

bool Save_Batch_Report(const std::string& Path, const std::vector<TBatchRow>& Rows, int Exit,
                       std::string& Why) {
    std::ostringstream Text;
    // The whole text is built in memory first, so an unknown form returns with Why set before any
    // file is made.
    switch (Report_Format(Path)) {
    case TReportFormat::rfJson:
        Text << Batch_Json(Rows, Exit).dump(2) << '\n';
        break;
    case TReportFormat::rfCsv:
        Write_Batch_Csv(Rows, Text);
        break;
    case TReportFormat::rfUnknown:
        Why = "the report's file name must end in .json or .csv";
        return false;
    }
    const fs::path Target(Path);
    // Beside the report, so the rename stays on one file system; the number keeps two runs apart.
    std::string Temporary;
    std::error_code Error;
    // The candidate is ".<name>.<pid>.<n>.tmp" in the target's folder; for example "out/r.json"
    // gives "out/.r.json.<pid>.0.tmp". Only a name that already exists moves the loop to the next
    // n, up to 100. Any other error ends the search at once, and its message goes into Why. If all
    // 100 names are taken, Error still holds file_exists.
    for (int Attempt = 0; Attempt < 100 && Temporary.empty(); ++Attempt) {
        const fs::path Candidate = Target.parent_path() / ("." + Target.filename().string() + "." +
                                                           std::to_string(Own_Process_Id()) + "." +
                                                           std::to_string(Attempt) + ".tmp");
        if (Create_New_File(Candidate.string(), Error))
            Temporary = Candidate.string();
        else if (Error != std::errc::file_exists)
            break;
    }
    if (Temporary.empty()) {
        Why = "cannot create a file beside it: " + Error.message();
        return false;
    }
    bool Written = false;
    {
        // Binary mode keeps the text's bytes as built, so the CSV's CRLF line ends pass with no
        // platform translation of '\n'.
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        const std::string Whole = Text.str();
        Out.write(Whole.data(), static_cast<std::streamsize>(Whole.size()));
        Out.flush();
        // good() after flush catches a failed write. close() can still fail while writing its
        // buffer, so fail() after close is checked as well.
        Written = Out.good();
        Out.close();
        Written = Written && !Out.fail();
    }
    std::error_code Ignored;
    if (!Written) {
        Why = "writing it failed (a full disk?)";
        // The temporary file goes away on failure, and the target has not been touched yet.
        fs::remove(Temporary, Ignored);
        return false;
    }
    // The rename replaces the target in one step; if it fails, the temporary is removed and the
    // target stays as it was.
    fs::rename(Temporary, Target, Error);
    if (Error) {
        Why = "cannot put it in place: " + Error.message();
        fs::remove(Temporary, Ignored);
        return false;
    }
    return true;
}
