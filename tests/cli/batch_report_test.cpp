// The batch's pieces without converters: the image checksum, the order of exit statuses, and the
// report's forms and its atomic write.

#include "batch.h"
#include "batch_report.h"
#include "exit_codes.h"
#include "file_size_limit.h"
#include "image_checksum.h"
#include "test_folder.h"
#include "test_platform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Tests the batch's pieces that need no converter: the CRC-32 of an image file, the ranking of
// exit statuses, and the JSON and CSV reports with their saving. read_file and write_file move raw
// bytes, and parse_csv undoes CSV quoting so the test can check fields one by one. two_rows builds
// one successful row and one that lost its link in the middle of an update; the report tests share
// these rows. The saving test works in a TTestFolder and, where the platform allows, caps the file
// size to act as a disk that fills up.
std::string read_file(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Opens the file in binary mode and truncates it, so the bytes land as given, including NULs.
void write_file(const fs::path& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

// Splits CSV text into records of fields, undoing the quoting.
std::vector<std::vector<std::string>> parse_csv(const std::string& Text) {
    // Starts with one record of one empty field, so the first character always has a field to
    // append to.
    std::vector<std::vector<std::string>> Records(1, std::vector<std::string>(1));
    bool Quoted = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (Quoted) {
            // Inside quotes, a doubled quote is one literal quote; commas and newlines there stay
            // part of the text.
            if (C == '"' && I + 1 < Text.size() && Text[I + 1] == '"') {
                Records.back().back() += '"';
                ++I;
            } else if (C == '"') {
                Quoted = false;
            } else {
                Records.back().back() += C;
            }
        } else if (C == '"') {
            Quoted = true;
        } else if (C == ',') {
            Records.back().emplace_back();
        } else if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
            ++I;
            Records.emplace_back(1);
        } else {
            Records.back().back() += C;
        }
    }
    // The fresh record left after the final CRLF is dropped, so "x\r\n" gives one record, not two.
    if (Records.back() == std::vector<std::string>(1)) Records.pop_back();
    return Records;
}

TEST(ImageChecksum, MatchesTheCommonCrc32) {
    const struct {
        std::string Bytes;
        std::uint32_t Crc;
    } Cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(3, '\0'), 0xFF41D912},
    };
    const TTestFolder Dir("sw40815-crc");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Bytes);
        const auto* Data = reinterpret_cast<const std::uint8_t*>(C.Bytes.data());
        // The well-known CRC-32 check value: "123456789" must give 0xCBF43926.
        EXPECT_EQ(Crc32({Data, C.Bytes.size()}), C.Crc);
        // In two pieces, as a file is read in buffers.
        const std::size_t Half = C.Bytes.size() / 2;
        // The second call carries on from the first piece's result. For "123456789", Half is 4:
        // the sum of "1234" is fed into the sum over "56789", and the result must still be
        // 0xCBF43926. The empty string gives two empty pieces.
        EXPECT_EQ(Crc32({Data + Half, C.Bytes.size() - Half}, Crc32({Data, Half})), C.Crc);
        write_file(Dir / "image.sim", C.Bytes);
        char Hex[9];
        // File_Crc32 is expected as eight lower-case hex digits with leading zeros; the empty file
        // gives "00000000".
        std::snprintf(Hex, sizeof Hex, "%08x", static_cast<unsigned>(C.Crc));
        EXPECT_EQ(File_Crc32((Dir / "image.sim").string()), Hex);
    }
    // Larger than the reader's buffer, so the pieces meet more than once.
    std::string Large(200000, '\0');
    // A pattern that does not repeat with the buffer size, so a piece skipped or read twice
    // changes the sum.
    for (std::size_t I = 0; I < Large.size(); ++I)
        Large[I] = static_cast<char>(I * 131 + I / 251);
    write_file(Dir / "large.sim", Large);
    char Hex[9];
    std::snprintf(
        Hex, sizeof Hex, "%08x",
        static_cast<unsigned>(Crc32({reinterpret_cast<const std::uint8_t*>(Large.data()), Large.size()})));
    EXPECT_EQ(File_Crc32((Dir / "large.sim").string()), Hex);
    // A file that cannot be read gives an empty string rather than a checksum.
    EXPECT_EQ(File_Crc32((Dir / "missing.sim").string()), "");
}

// Every code in Exit_Meanings appears exactly once in the order, and equal sizes rule out extra
// entries; Exit_Ok is last, below every failure.
TEST(BatchExit, EveryStatusHasItsPlaceInTheOrder) {
    for (const auto& Meaning : Exit_Meanings)
        EXPECT_EQ(std::count(Exit_Severity_Order.begin(), Exit_Severity_Order.end(), Meaning.Code), 1)
            << Meaning.Code << " " << Meaning.Text;
    EXPECT_EQ(Exit_Severity_Order.size(), Exit_Meanings.size());
    EXPECT_EQ(Exit_Severity_Order.back(), Exit_Ok);
}

// Worse_Exit ranks by place in Exit_Severity_Order and must give the same answer in both argument
// orders. An unlisted 99 ranks above Link_Lost but below Interrupted.
TEST(BatchExit, TheWorstIsByTheOrderNotTheNumber) {
    constexpr int Unlisted = 99; // a status added later without its place in the order
    const struct {
        int A, B, Worst;
    } Cases[] = {
        {Exit_Ok, Exit_Ok, Exit_Ok},
        {Exit_Ok, Exit_Protection, Exit_Protection},
        {Exit_Port, Exit_Protection, Exit_Protection},       // 3 beneath 4
        {Exit_Verify_Failed, Exit_Busy, Exit_Verify_Failed}, // 8 above 10
        {Exit_Verify_Failed, Exit_Link_Lost, Exit_Link_Lost},
        {Exit_Read_Failed, Exit_Write_Failed, Exit_Write_Failed},
        {Exit_Link_Lost, Exit_Interrupted, Exit_Interrupted},
        {Exit_Interrupted, Exit_Hung_Up, Exit_Hung_Up},
        {Unlisted, Exit_Link_Lost, Unlisted},
        {Unlisted, Exit_Interrupted, Exit_Interrupted},
        {Exit_Output, Exit_Ok, Exit_Output},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.A) + " vs " + std::to_string(C.B));
        EXPECT_EQ(Worse_Exit(C.A, C.B), C.Worst);
        EXPECT_EQ(Worse_Exit(C.B, C.A), C.Worst);
    }
}

// A good row and one that failed in the middle of its update, with texts that need quoting.
std::vector<TBatchRow> two_rows() {
    TBatchRow Good;
    Good.When = "2026-12-13T22:41:07.125Z";
    Good.Port = "COM3";
    Good.Path = "/dev/ttyUSB0";
    Good.Maker = "FTDI";
    Good.Product = "FT232R USB UART";
    Good.Serial = "A50285BI";
    Good.Applied = {"firmware"};
    // The report renders these as "115200 NONE / 9600 NONE" and the After values as "115200 NONE /
    // 2400 EVEN", as the CSV checks below expect.
    Good.Before = TLineParams{9, 0, 5, 0};
    Good.After = TLineParams{9, 0, 3, 1};
    Good.Image = "Sim40815.sim";
    Good.Image_Crc32 = "cbf43926";
    Good.Verified = true;
    Good.State = TConverterState::csWritten;
    Good.Seconds = 61.5;
    Good.Repeated = 2;
    Good.Steps = {
        {"open", TStepResult::srOk, 0}, {"update", TStepResult::srOk, 0}, {"verify", TStepResult::srOk, 0}};

    // Copies Good, then clears what an interrupted update cannot claim: applied changes,
    // after-values and verification.
    TBatchRow Lost = Good;
    Lost.Port = "COM4";
    // A comma and quotes in the serial, and a comma and newline in the message, force the CSV
    // writer to quote.
    Lost.Serial = "B, \"second\"";
    Lost.Applied.clear();
    Lost.After.reset();
    Lost.Verified.reset();
    Lost.Exit = Exit_Link_Lost;
    Lost.State = TConverterState::csHalf_Written;
    Lost.Steps = {{"open", TStepResult::srOk, 0},
                  {"update", TStepResult::srFailed, Exit_Link_Lost},
                  {"verify", TStepResult::srNot_Run, 0}};
    Lost.Message = "the serial device went away,\nunplugged?";
    return {Good, Lost};
}

TEST(BatchReport, JsonRowsClaimOnlyWhatSucceeded) {
    const json Report = Batch_Json(two_rows(), Exit_Link_Lost);
    // ok is false because the batch's overall exit is Exit_Link_Lost.
    EXPECT_EQ(Report["ok"], false);
    EXPECT_EQ(Report["exit_code"], Exit_Link_Lost);
    ASSERT_EQ(Report["converters"].size(), 2u);
    const json& Good = Report["converters"][0];
    EXPECT_EQ(Good["result"], "ok");
    EXPECT_EQ(Good["adapter"],
              (json{{"maker", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"}}));
    EXPECT_EQ(Good["before"]["mbus"], (json{{"baud", "9600"}, {"parity", "NONE"}}));
    EXPECT_EQ(Good["after"]["mbus"], (json{{"baud", "2400"}, {"parity", "EVEN"}}));
    EXPECT_EQ(Good["verified"], true);
    EXPECT_EQ(Good["converter"], "written");
    const json& Lost = Report["converters"][1];
    EXPECT_EQ(Lost["result"], "failed");
    EXPECT_EQ(Lost["exit_code"], Exit_Link_Lost);
    // Unset values appear as an empty array or null, not as missing keys.
    EXPECT_EQ(Lost["applied"], json::array());
    EXPECT_TRUE(Lost["after"].is_null());
    EXPECT_TRUE(Lost["verified"].is_null());
    EXPECT_EQ(Lost["converter"], "half-written");
    EXPECT_EQ(Lost["steps"][1],
              (json{{"step", "update"}, {"result", "failed"}, {"exit_code", Exit_Link_Lost}}));
    // A step that did not run has no exit_code key at all, unlike the failed step.
    EXPECT_EQ(Lost["steps"][2], (json{{"step", "verify"}, {"result", "not-run"}}));
}

TEST(BatchReport, CsvHoldsOneRecordPerConverterWhateverItsTexts) {
    std::ostringstream Text;
    Write_Batch_Csv(two_rows(), Text);
    const auto Records = parse_csv(Text.str());
    // Exactly a header and two records: the newline inside the quoted message must not split a
    // record.
    ASSERT_EQ(Records.size(), 3u) << Text.str();
    const auto& Header = Records[0];
    // Equal field counts show that the comma in the serial was quoted rather than read as a
    // separator.
    for (const auto& R : Records)
        EXPECT_EQ(R.size(), Header.size());
    // Columns are looked up by header name, so the test does not fix their order.
    const auto field = [&](std::size_t Row, const std::string& Name) {
        const auto It = std::find(Header.begin(), Header.end(), Name);
        EXPECT_NE(It, Header.end()) << Name;
        return It == Header.end() ? std::string()
                                  : Records[Row][static_cast<std::size_t>(It - Header.begin())];
    };
    EXPECT_EQ(field(1, "port"), "COM3");
    EXPECT_EQ(field(1, "verified"), "yes");
    EXPECT_EQ(field(1, "before"), "115200 NONE / 9600 NONE");
    EXPECT_EQ(field(1, "after"), "115200 NONE / 2400 EVEN");
    EXPECT_EQ(field(1, "image_crc32"), "cbf43926");
    EXPECT_EQ(field(2, "serial"), "B, \"second\"");
    EXPECT_EQ(field(2, "message"), "the serial device went away,\nunplugged?");
    EXPECT_EQ(field(2, "verified"), "");
    EXPECT_EQ(field(2, "after"), "");
    EXPECT_EQ(field(2, "result"), "failed");
    EXPECT_EQ(field(2, "converter"), "half-written");
    // Steps are joined with "; ", and the failed step carries its exit code, which is 9 here.
    EXPECT_EQ(field(2, "steps"), "open ok; update failed 9; verify not-run");
}

// The format depends only on the last extension, in any letter case; a bare "json" and
// "run.json.bak" are unknown.
TEST(BatchReport, FormatByExtension) {
    const struct {
        const char* Path;
        TReportFormat Format;
    } Cases[] = {
        {"run.json", TReportFormat::rfJson},        {"a/b/RUN.JSON", TReportFormat::rfJson},
        {"run.csv", TReportFormat::rfCsv},          {"run.Csv", TReportFormat::rfCsv},
        {"run.txt", TReportFormat::rfUnknown},      {"json", TReportFormat::rfUnknown},
        {"run.json.bak", TReportFormat::rfUnknown},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Report_Format(C.Path), C.Format) << C.Path;
}

TEST(BatchReport, SavedWholeOrNotAtAll) {
    const TTestFolder Dir("sw40815-report");
    const auto Rows = two_rows();
    std::string Why;
    for (const char* Name : {"run.json", "run.csv"}) {
        SCOPED_TRACE(Name);
        const fs::path Path = Dir / Name;
        // An earlier report already exists, so the save must replace it.
        write_file(Path, "the last run's report");
        ASSERT_TRUE(Save_Batch_Report(Path.string(), Rows, Exit_Link_Lost, Why)) << Why;
        const std::string Saved = read_file(Path);
        // The JSON must match Batch_Json exactly; the CSV is checked only for its record count.
        if (Report_Format(Name) == TReportFormat::rfJson)
            EXPECT_EQ(json::parse(Saved), Batch_Json(Rows, Exit_Link_Lost));
        else
            EXPECT_EQ(parse_csv(Saved).size(), 3u);
    }
    // A folder that is not there: nothing made, and the reason given.
    EXPECT_FALSE(Save_Batch_Report((Dir / "missing" / "run.json").string(), Rows, 0, Why));
    EXPECT_FALSE(Why.empty());
    // The missing folder is reported as a failure and is not created.
    EXPECT_FALSE(fs::exists(Dir / "missing"));

    // A disk that fills up during the write: the old report stays as it was, and nothing else is left.
    if (const char* Skip = Missing(TTest_Need::File_Size_Limit)) GTEST_SKIP() << Skip;
    const fs::path Path = Dir / "full.json";
    write_file(Path, "the last run's report");
    {
        // The cap holds only inside this block, so the reads and the listing below run without it.
        const TFile_Size_Limit Full(64);
        Why.clear();
        EXPECT_FALSE(Save_Batch_Report(Path.string(), Rows, Exit_Link_Lost, Why));
    }
    EXPECT_FALSE(Why.empty());
    // The old report is untouched, so the new one was not written over it in place.
    EXPECT_EQ(read_file(Path), "the last run's report");
    std::vector<std::string> Left;
    for (const auto& Entry : fs::directory_iterator(Dir))
        Left.push_back(Entry.path().filename().string());
    std::sort(Left.begin(), Left.end());
    // Only the three reports remain; no partial or temporary file is left after the failed save.
    EXPECT_EQ(Left, (std::vector<std::string>{"full.json", "run.csv", "run.json"}));
}

} // namespace
