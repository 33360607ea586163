#pragma once
// The report of a batch: one row per converter, the one place its fields are named, and its two
// forms, JSON and CSV. A row claims only what ended in success: every step carries its own result.

#include "converter.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum class TStepResult {
    srOk,          // the step ended in success
    srFailed,      // the step ended in a failure; the steps after it did not run
    srInterrupted, // the user stopped the run during this step, or before it
    srNot_Run,     // an earlier step failed or was stopped
};

struct TBatchStepEnd {
    std::string Step; // "open", "protection", "update", ...
    TStepResult Result = TStepResult::srNot_Run;
    int Exit = 0; // the step's exit status; 0 unless it failed or was stopped
};

// What the run left on the converter's program region.
enum class TConverterState {
    csUntouched,    // nothing was written
    csHalf_Written, // a firmware write began and did not end: the converter needs a new update
    csWritten,      // the whole image was written
};

struct TBatchRow {
    std::string When; // start of this converter's run, UTC, "2026-12-13T22:41:07.125Z"
    std::string Port; // as given: "COM3" or a device path
    std::string Path; // the device path it stood for, when known
    // The adapter's identity as the port list knows it; empty for a port that is no USB adapter.
    std::string Maker;
    std::string Product;
    std::string Serial;
    std::vector<std::string> Applied;  // what reached the converter in full: "firmware", ...
    std::optional<TLineParams> Before; // the parameters read before anything was applied
    std::optional<TLineParams> After;  // and after everything
    std::string Image;                 // the firmware image's file name, without folders
    std::string Image_Crc32;
    std::optional<bool> Verified; // empty when no comparison ended: not asked, not reached, stopped
    int Exit = 0;                 // the converter's exit status
    bool Interrupted = false;     // the user stopped this converter's run
    TConverterState State = TConverterState::csUntouched;
    double Seconds = 0;        // time this converter's run took
    std::int32_t Repeated = 0; // blocks sent or read again
    std::vector<TBatchStepEnd> Steps;
    std::string Message; // why the run ended early, in English; empty after success
};

std::string_view Step_Result_Id(TStepResult Result);
std::string_view Converter_State_Id(TConverterState State);
// "ok", "failed" or "interrupted".
std::string_view Row_Result_Id(const TBatchRow& Row);

nlohmann::json Batch_Row_Json(const TBatchRow& Row);
// The whole batch: its exit status and the rows.
nlohmann::json Batch_Json(const std::vector<TBatchRow>& Rows, int Exit);
// A header line, then one line per row; fields that hold a separator, a quote or a line break are
// quoted, with their quotes doubled.
void Write_Batch_Csv(const std::vector<TBatchRow>& Rows, std::ostream& Out);

enum class TReportFormat { rfJson, rfCsv, rfUnknown };
// By the file's extension, in any case: .json or .csv.
TReportFormat Report_Format(const std::string& Path);

// Writes the report to Path in the form its extension names, atomically: a new file made only for
// this write beside Path takes the whole text, and replaces Path only once every write and the
// flush have succeeded. False with Why set when it fails; Path is then as it was.
bool Save_Batch_Report(const std::string& Path, const std::vector<TBatchRow>& Rows, int Exit,
                       std::string& Why);
