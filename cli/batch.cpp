#include "batch.h"

#include "batch_report.h"
#include "cli_steps.h"
#include "image_checksum.h"
#include "port_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One converter of the batch. Row and Options belong to its worker thread until Finished is
// stored; the display reads only the atomics meanwhile.
struct TBatchJob {
    // A copy of the batch options with this converter's port, Ports cleared and Json set, so every
    // step sees a single-port run.
    TCliOptions Options;                  // with this converter's port
    TLineParams Profile, Compare_Profile; // read once before any converter is touched
    std::string Description;
    TBatchRow Row;
    // -1 until the first wanted step starts; the display shows "Starting" meanwhile.
    std::atomic<int> Step{-1}; // index into Batch_Steps of the running step
    std::atomic<std::uint32_t> Blocks_Done{0};
    std::atomic<std::uint32_t> Blocks_Total{0};
    // -1 means no estimate, and the display then leaves out the time left.
    std::atomic<std::int64_t> Left_ms{-1};
    // Stored with release after the last write to Row; a reader that loads it with acquire and
    // sees true may read Row.
    std::atomic<bool> Finished{false};
};

// What the steps of one converter share while they run.
struct TBatchWork {
    TBatchJob& Job;
    const TWorkerFactory& Make;
    TReport& Report;
    TLinkClock& Clock;
    // Null until open_port fills it; later steps dereference it, which holds only because a failed
    // open ends the sequence first.
    std::unique_ptr<Tarm_SER> Arm;
    // Set by make_readback; run_converter removes the file at the end when this is not empty.
    std::string Readback;
    TFirmwareFacts Firmware;
};

struct TBatchStep {
    const char* Id;    // its name in the report
    const char* Label; // what the display says while it runs
    const char*
        Applied; // what the report lists as applied once it succeeded; none for a step that changes nothing
    // Decides from the options alone whether the step gets an entry in the row at all.
    bool (*Wanted)(const TCliOptions& Options);
    // Returns an exit code: Exit_Ok goes on to the next step, any other code ends this converter's
    // sequence.
    int (*Run)(TBatchWork& Work);
};

bool always(const TCliOptions&) {
    return true;
}
bool updating(const TCliOptions& Options) {
    return !Options.Image.empty();
}
bool verifying(const TCliOptions& Options) {
    return updating(Options) && Options.Verify;
}
bool writing_profile(const TCliOptions& Options) {
    return !Options.Profile.empty();
}
bool comparing(const TCliOptions& Options) {
    return !Options.Compare_Profile.empty();
}
// The parameters are read again once something may have changed them.
bool changing(const TCliOptions& Options) {
    return updating(Options) || writing_profile(Options);
}

int make_readback(TBatchWork& W) {
    return Cli_Make_Readback(W.Job.Options, W.Report, W.Readback);
}
int open_port(TBatchWork& W) {
    return Cli_Connect(W.Job.Options, W.Make, W.Report, W.Arm, W.Clock);
}
int pass_gate(TBatchWork& W) {
    return Cli_Pass_Gate(W.Job.Options, *W.Arm, W.Report, W.Clock);
}
// Into is set only on success, so a failed read leaves Before or After empty instead of holding
// default values.
int read_params(TBatchWork& W, std::optional<TLineParams>& Into) {
    TLineParams Params;
    const int Code = Cli_Read_Params(*W.Arm, W.Report, W.Clock, Params);
    if (Code == Exit_Ok) Into = Params;
    return Code;
}
int read_before(TBatchWork& W) {
    return read_params(W, W.Job.Row.Before);
}
int read_after(TBatchWork& W) {
    return read_params(W, W.Job.Row.After);
}
int write_firmware(TBatchWork& W) {
    const int Code = Cli_Write_Firmware(W.Job.Options, *W.Arm, W.Report, W.Clock, W.Firmware);
    W.Job.Row.Repeated = W.Firmware.Repeated;
    // Written when the whole image went in, Half_Written when the converter accepted the write but
    // it did not complete; otherwise the row's state is left as it was.
    if (W.Firmware.Written)
        W.Job.Row.State = TConverterState::csWritten;
    else if (W.Firmware.Write_Accepted)
        W.Job.Row.State = TConverterState::csHalf_Written;
    return Code;
}
int write_profile(TBatchWork& W) {
    return Cli_Write_Profile(*W.Arm, W.Report, W.Clock, W.Job.Profile);
}
int compare_profile(TBatchWork& W) {
    return Cli_Compare_Profile(*W.Arm, W.Report, W.Clock, W.Job.Compare_Profile);
}
int verify_firmware(TBatchWork& W) {
    const int Code = Cli_Verify_Firmware(W.Job.Options, *W.Arm, W.Report, W.Clock, W.Readback, W.Firmware);
    W.Job.Row.Repeated = W.Firmware.Repeated;
    // Verified is set only when the comparison reached a verdict: true on Exit_Ok, false on
    // Exit_Verify_Failed. Any other code leaves it unset, and outcome_text then adds neither word.
    if (Code == Exit_Ok || Code == Exit_Verify_Failed) W.Job.Row.Verified = Code == Exit_Ok;
    return Code;
}

// The steps of every converter in the order they run; a step that is not wanted is left out of
// the row, and once one fails the rest are listed as not run.
constexpr TBatchStep Batch_Steps[] = {
    {"readback-file", "Preparing", nullptr, verifying, make_readback},
    {"open", "Opening", nullptr, always, open_port},
    {"protection", "Protection", nullptr, always, pass_gate},
    {"read-before", "Reading", nullptr, always, read_before},
    {"update", "Writing", "firmware", updating, write_firmware},
    {"verify", "Verifying", nullptr, verifying, verify_firmware},
    {"write-profile", "Writing profile", "profile", writing_profile, write_profile},
    {"compare", "Comparing", nullptr, comparing, compare_profile},
    {"read-after", "Reading", nullptr, changing, read_after},
};

// Formats as UTC with milliseconds: a time point 45,296,789 ms past midnight becomes 12:34:56.789,
// after the date, with a trailing Z.
std::string utc_text(std::chrono::system_clock::time_point When) {
    using namespace std::chrono;
    const auto Day = floor<days>(When);
    const year_month_day Date(Day);
    const hh_mm_ss Time(floor<milliseconds>(When - Day));
    // The text is 24 characters plus the terminator.
    char Text[40];
    std::snprintf(Text, sizeof Text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(Date.year()),
                  static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                  static_cast<int>(Time.hours().count()), static_cast<int>(Time.minutes().count()),
                  static_cast<int>(Time.seconds().count()), static_cast<int>(Time.subseconds().count()));
    return Text;
}

void run_converter(TBatchJob& Job, const TWorkerFactory& Make) {
    TLinkClock& Clock = *Job.Options.Clock;
    // The steps tell their failures through a report of their own, which prints nowhere.
    std::ostringstream Unused_Out, Unused_Err;
    TReport Report(Job.Options, Unused_Out, Unused_Err, "batch");
    // Copies transfer progress into the job's atomics; relaxed order suffices because each value
    // is shown alone, and the row is covered by Finished.
    Report.Watch = [&Job](const char*, const TTransfer_State& State) {
        Job.Blocks_Total.store(State.Blocks_Total, std::memory_order_relaxed);
        Job.Blocks_Done.store(State.Blocks_Done, std::memory_order_relaxed);
        Job.Left_ms.store(State.Left_ms, std::memory_order_relaxed);
    };
    TBatchWork Work{Job, Make, Report, Clock, nullptr, {}, {}};
    TBatchRow& Row = Job.Row;
    Row.When = utc_text(std::chrono::system_clock::now());
    const std::int64_t Start_ms = Clock.Now_ms();
    bool Ended = false;
    for (std::size_t I = 0; I < std::size(Batch_Steps); ++I) {
        const TBatchStep& Step = Batch_Steps[I];
        // An unwanted step leaves no entry; a wanted step after a failure still gets an entry,
        // left at srNot_Run.
        if (!Step.Wanted(Job.Options)) continue;
        TBatchStepEnd End{Step.Id, TStepResult::srNot_Run, 0};
        if (!Ended) {
            // Cleared so the display does not carry the previous step's block count or time left
            // into this one.
            Job.Blocks_Total.store(0, std::memory_order_relaxed);
            Job.Left_ms.store(-1, std::memory_order_relaxed);
            Job.Step.store(static_cast<int>(I), std::memory_order_relaxed);
            // An interrupt noticed between steps is recorded as a failure of the step about to
            // run, so the row names where the run stopped.
            const int Code = Cli_Interrupted
                                 ? Report.Fail(Cli_Interrupt_Status.load(), "interrupted",
                                               std::string("interrupted before the step \"") + Step.Id + "\"")
                                 : Step.Run(Work);
            if (Code == Exit_Ok) {
                End.Result = TStepResult::srOk;
                if (Step.Applied) Row.Applied.push_back(Step.Applied);
            } else {
                Ended = true;
                // The step's report stores the error word in its data because Json is on;
                // "interrupted", whether written by the Fail above or by the step itself, marks
                // the row as interrupted.
                Row.Interrupted = Report.Data.value("error", std::string()) == "interrupted";
                End.Result = Row.Interrupted ? TStepResult::srInterrupted : TStepResult::srFailed;
                End.Exit = Code;
                Row.Exit = Code;
                Row.Message = Report.Data.value("message", std::string());
            }
        }
        Row.Steps.push_back(End);
    }
    // The worker closes the read-back file before it goes.
    Work.Arm.reset();
    std::error_code Ignored;
    // The error_code form keeps a missing file from throwing.
    if (!Work.Readback.empty()) fs::remove(Work.Readback, Ignored);
    // Measured on the link clock, from before the first step to after cleanup.
    Row.Seconds = static_cast<double>(Clock.Now_ms() - Start_ms) / 1000.0;
    // The worker's last write, so once the display sees it the row is complete and the thread is
    // about to end.
    Job.Finished.store(true, std::memory_order_release);
}

std::string minutes_text(std::int64_t Ms) {
    // Rounds up, so a remaining fraction counts as a whole second: 61,001 ms becomes 62 s and is
    // shown as "1:02".
    const std::int64_t Seconds = (Ms + 999) / 1000;
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld:%02lld", static_cast<long long>(Seconds / 60),
                  static_cast<long long>(Seconds % 60));
    return Text;
}

std::string_view state_words(TConverterState State) {
    switch (State) {
    case TConverterState::csUntouched:
        return "converter untouched";
    case TConverterState::csHalf_Written:
        return "converter left HALF-WRITTEN: it needs a new update";
    case TConverterState::csWritten:
        // Leaves the switch so that csWritten, and any value outside the cases, ends at the return
        // below.
        break;
    }
    return "firmware written";
}

// The outcome of one converter in one line.
std::string outcome_text(const TBatchJob& Job) {
    const TBatchRow& Row = Job.Row;
    std::string Text = Row.Port + ": " + std::string(Row_Result_Id(Row));
    // Only a failed row gets its exit code, the step it stopped at and the step's message; since
    // the sequence ends at the first failure, at most one step is listed.
    if (Row.Exit != 0) {
        Text += " (exit " + std::to_string(Row.Exit) + ")";
        for (const auto& S : Row.Steps)
            if (S.Result == TStepResult::srFailed || S.Result == TStepResult::srInterrupted)
                Text += " at " + S.Step;
        Text += ": " + Row.Message;
    }
    Text += "; " + std::string(state_words(Row.State));
    if (Row.Verified) Text += *Row.Verified ? ", verified" : ", NOT verified";
    return Text;
}

// One line per converter: on a terminal drawn again in place, otherwise a line whenever a
// converter starts a step, passes another tenth of a transfer or ends.
class TBatchDisplay {
public:
    TBatchDisplay(const std::vector<std::unique_ptr<TBatchJob>>& Jobs, std::ostream& Err, bool Redraw)
        : FJobs(Jobs), FErr(Err), FRedraw(Redraw), FShown(Jobs.size()) {
        FWidth = 0;
        for (const auto& J : Jobs)
            FWidth = std::max(FWidth, J->Options.Port.size());
    }

    void Show() {
        // On a terminal, after the first draw, moves the cursor up one line per job so that the
        // lines are overwritten in place.
        if (FRedraw && FDrawn) FErr << "\x1b[" << FJobs.size() << 'A';
        for (std::size_t I = 0; I < FJobs.size(); ++I) {
            const TBatchJob& Job = *FJobs[I];
            const bool Finished = Job.Finished.load(std::memory_order_acquire);
            const int Step = Job.Step.load(std::memory_order_relaxed);
            const std::uint32_t Total = Job.Blocks_Total.load(std::memory_order_relaxed);
            const std::uint32_t Done = Job.Blocks_Done.load(std::memory_order_relaxed);
            const std::int64_t Left = Job.Left_ms.load(std::memory_order_relaxed);
            std::string Port = Job.Options.Port;
            Port.resize(FWidth, ' ');
            std::string Line = Port + "  " + (Job.Description.empty() ? "" : Job.Description + "  ");
            if (Finished) {
                // Row is read only after Finished was loaded with acquire; the "port: " prefix is
                // dropped because the padded port already starts the line.
                Line += outcome_text(Job).substr(Job.Row.Port.size() + 2);
            } else {
                Line += Step < 0 ? "Starting" : Batch_Steps[Step].Label;
                if (Total > 0) Line += "  " + std::to_string(Done) + "/" + std::to_string(Total) + " blocks";
                if (Left >= 0) Line += "  " + minutes_text(Left) + " left";
            }
            // The mark changes when the step changes, when the done count crosses another tenth,
            // or when the job ends: with step 4, 37 of 512 blocks gives "4/0" and 52 of 512 gives
            // "4/1".
            const std::string Mark = std::to_string(Step) + "/" +
                                     (Total ? std::to_string(Done * 10 / Total) : "") +
                                     (Finished ? "/end" : "");
            // Redraw clears each line with ESC[2K and rewrites it on every call; otherwise a line
            // is printed only when its mark changed.
            if (FRedraw)
                FErr << "\r\x1b[2K" << Line << '\n';
            else if (Mark != FShown[I])
                FErr << Line << '\n';
            FShown[I] = Mark;
        }
        FErr << std::flush;
        FDrawn = true;
    }

private:
    const std::vector<std::unique_ptr<TBatchJob>>& FJobs;
    std::ostream& FErr;
    const bool FRedraw;
    std::size_t FWidth;
    std::vector<std::string> FShown;
    bool FDrawn = false;
};

// Lower is worse. The order begins with the two statuses of a stopped run; a status missing from
// it ranks right after them.
int severity_rank(int Code) {
    // Stopped-run statuses keep indexes 0 and 1, an unlisted code gets 2, and listed codes from
    // index 2 on move down one: index 2 ranks 3.
    constexpr int Stops = 2;
    const auto* It = std::find(Exit_Severity_Order.begin(), Exit_Severity_Order.end(), Code);
    if (It == Exit_Severity_Order.end()) return Stops;
    const auto Index = static_cast<int>(It - Exit_Severity_Order.begin());
    return Index < Stops ? Index : Index + 1;
}

} // namespace

int Worse_Exit(int A, int B) {
    // B replaces A only when it ranks strictly worse, so a tie keeps the code already held.
    return severity_rank(B) < severity_rank(A) ? B : A;
}

int Cli_Batch(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err) {
    // Runs one fixed sequence of steps on several converters at once, one worker thread each, and
    // folds their outcomes into a single exit status, an optional saved report and one line or
    // JSON object of output. Cli_Batch checks the image and any profiles, builds one job per port,
    // and rejects two names that resolve to the same device. It then starts run_converter for
    // every job and polls a TBatchDisplay until every job has stored Finished, then joins the
    // threads. Each worker writes only its own TBatchRow and publishes progress through its job's
    // atomics, which the display reads. Worse_Exit picks the most severe exit code across all
    // rows.
    TReport Report(Options, Out, Err, "batch");
    // The image is checked once, before any thread starts, so a bad image ends the batch with no
    // port opened.
    if (!Options.Image.empty())
        if (int Code = Cli_Check_Image(Options, Report)) return Code;
    // A profile that cannot be used stops the batch before any converter is touched.
    TLineParams Profile{}, Compare_Profile{};
    if (!Options.Profile.empty())
        if (int Code = Cli_Take_Profile(Options.Profile, true, Report, Profile)) return Code;
    if (!Options.Compare_Profile.empty())
        if (int Code = Cli_Take_Profile(Options.Compare_Profile, false, Report, Compare_Profile)) return Code;
    // Named ports come first, then listed ones are appended; a port both named and listed appears
    // twice and is stopped by the same-path check below when Port_Path resolves it.
    std::vector<std::string> Ports = Options.Ports;
    const std::vector<TPortEntry> Listed = List_Ports(Options.Ports_Dir, Options.System_Root);
    // A USB adapter, or a port the user pinned: an on-board UART or a modem's ACM port may be
    // anything, and a firmware image is not sent there unless the port is named.
    if (Options.All_Adapters)
        for (const TPortEntry& P : Listed)
            if (!P.Adapter.Vendor_Id.empty() || P.Pinned) Ports.push_back(P.Name);
    if (Ports.empty())
        return Report.Fail(Exit_Port, "port",
                           Options.All_Adapters ? "no USB serial adapter and no pinned port found (see "
                                                  "'sw40815-cli ports')"
                                                : "no port given");

    const std::string Image_Name = fs::path(Options.Image).filename().string();
    // Computed once and shared by every row; empty when no image is given.
    const std::string Image_Crc = Options.Image.empty() ? std::string() : File_Crc32(Options.Image);
    std::vector<std::unique_ptr<TBatchJob>> Jobs;
    for (const std::string& Port : Ports) {
        auto Job = std::make_unique<TBatchJob>();
        Job->Options = Options;
        Job->Profile = Profile;
        Job->Compare_Profile = Compare_Profile;
        Job->Options.Port = Port;
        Job->Options.Ports.clear();
        // The steps then keep their failure's words in their report's data, where the row takes them.
        Job->Options.Json = true;
        Job->Row.Port = Port;
        Job->Row.Image = Image_Name;
        Job->Row.Image_Crc32 = Image_Crc;
        Job->Options.Port_Looked_Up = true;
        if (const auto Path = Port_Path(Port, Options.Ports_Dir, Options.System_Root)) {
            Job->Options.Port_Device = *Path;
            Job->Row.Path = *Path;
            // Two names for one device would give two workers on the same line, so the batch stops
            // with Exit_Usage before any thread starts.
            for (const auto& J : Jobs)
                if (J->Row.Path == *Path)
                    return Report.Fail(Exit_Usage, "usage",
                                       J->Row.Port + " and " + Port + " are the same port (" + *Path + ")");
            // The adapter details come from the listing entry with the same device path; a port
            // with no such entry keeps empty fields and no description.
            for (const TPortEntry& P : Listed)
                if (P.Path == *Path) {
                    Job->Row.Maker = P.Adapter.Maker;
                    Job->Row.Product = P.Adapter.Product;
                    Job->Row.Serial = P.Adapter.Serial;
                    Job->Description = Adapter_Description(P.Adapter);
                }
        }
        Jobs.push_back(std::move(Job));
    }

    std::vector<std::thread> Workers;
    for (const auto& Job : Jobs)
        Workers.emplace_back(run_converter, std::ref(*Job), std::cref(Make));
    TBatchDisplay Display(Jobs, Err, Options.Redraw);
    TLinkClock& Clock = *Options.Clock;
    const auto All_Finished = [&] {
        return std::all_of(Jobs.begin(), Jobs.end(),
                           [](const auto& J) { return J->Finished.load(std::memory_order_acquire); });
    };
    // Polls every 200 ms when redrawing and every 100 ms otherwise; the Show after the joins
    // prints the final state of every job.
    while (!All_Finished()) {
        Display.Show();
        Clock.Sleep_ms(Options.Redraw ? 200 : 100);
    }
    // Finished is each worker's last store, so these joins wait at most for the threads to return.
    for (auto& W : Workers)
        W.join();
    Display.Show();

    std::vector<TBatchRow> Rows;
    int Exit = Exit_Ok;
    for (const auto& Job : Jobs) {
        // The rows are copied after the joins, so no worker still writes them.
        Rows.push_back(Job->Row);
        Exit = Worse_Exit(Exit, Job->Row.Exit);
    }
    if (!Options.Report_Path.empty()) {
        std::string Why;
        if (!Save_Batch_Report(Options.Report_Path, Rows, Exit, Why)) {
            Err << "sw40815-cli: cannot write the report \"" << Options.Report_Path << "\": " << Why << '\n';
            // A report that cannot be saved worsens the exit code by Exit_Output, but the outcomes
            // are still printed.
            Exit = Worse_Exit(Exit, Exit_Output);
        }
    }
    // With Json the whole batch is one object on one line; otherwise each converter gets one
    // outcome line, in port order.
    if (Options.Json) {
        Out << Batch_Json(Rows, Exit).dump() << '\n';
    } else {
        for (const auto& Job : Jobs)
            Out << outcome_text(*Job) << '\n';
    }
    return Exit;
}
