/*
 * Runs the single-port commands (ports, doctor, read, write, compare, update) and holds the Cli_
 * steps they are built from, which a batch worker can also call one after another. A converter
 * command creates a TReport, then runs its steps in a fixed order: connect (start a worker and
 * wait for its open), pass the protection gate, then the reads, writes or firmware transfers.
 * Every step returns Exit_Ok or the status Report.Fail gave, and the first nonzero status ends the
 * command; otherwise Report.Done ends it. Waits go through TLinkClock, and the loops and cancel
 * callbacks read the shared Cli_Interrupted flag, so a signal ends the current step with
 * Cli_Interrupt_Status.
 */
#include "cli_commands.h"
#include "cli_steps.h"
#include "finding_texts.h"
#include "lang_texts.h"

#include "converter.h"
#include "exit_codes.h"
#include "port_doctor.h"
#include "port_list.h"
#include "port_open_text.h"
#include "profile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using json = nlohmann::json;

// Set from outside when a signal stops the run; wait_for, follow_transfer, write_mbus, the
// Interrupted callback and the verify callback read it.
std::atomic<bool> Cli_Interrupted{false};
// Read only when an interrupted command fails, so whoever sets the flag can also choose the status
// it ends with.
std::atomic<int> Cli_Interrupt_Status{Exit_Interrupted};

TWorkerFactory Real_Worker_Factory() {
    // Each call makes a new worker; commands take a TWorkerFactory and call Make once per
    // connection.
    return [] { return std::make_unique<Tarm_SER>(true); };
}

namespace {

// The programs holding the port, for scripts that look at them.
void add_holders(TReport& Report, const std::vector<TPortHolder>& Holders) {
    // Each holder becomes {pid, name}. front() is read unguarded, so both callers pass this only a
    // non-empty list.
    json List = json::array();
    for (const TPortHolder& Holder : Holders)
        List.push_back({{"pid", Holder.Pid}, {"name", Holder.Name}});
    // The lock holder, or else the first found, as one entry for scripts that look at one.
    Report.Data["holder"] = List.front();
    Report.Data["holders"] = List;
}

// The converter's answer did not come. Another program reading the port takes what it can of
// every answer, which looks the same from here: then that program is named.
int no_answer(TReport& Report, const char* Kind, std::string Message) {
    // The device path was stored by Cli_Connect; when it is missing, an empty path is looked up.
    const auto Holders = Port_Holders(Report.Data.value("path", std::string()));
    if (!Holders.empty()) {
        add_holders(Report, Holders);
        Message += "; another program has the port open and may be taking the answers (" +
                   Holders_Text(Holders) + "): close that program and try again";
    }
    return Report.Fail(Exit_Read_Failed, Kind, Message);
}

// Ends a command that a signal stopped, with the status that signal asks for.
int interrupted(TReport& Report, const std::string& Message) {
    // The status comes from Cli_Interrupt_Status, read at this moment.
    return Report.Fail(Cli_Interrupt_Status.load(), "interrupted", Message);
}

// The device waits end at once when a signal has stopped the command.
const TCancel Interrupted = [] { return Cli_Interrupted.load(); };

std::int64_t stall_limit_ms(const TCliOptions& Options) {
    // Widened before multiplying so a large count cannot overflow int: 30 s gives 30000 ms.
    return std::int64_t{Options.Stall_Seconds} * 1000;
}

// Gives up on a converter that took no block for the stall limit; the worker would repeat the
// block for ever.
int stalled(TReport& Report, Tarm_SER& Arm) {
    // The transfer is aborted first so the worker stops repeating the block. The message then
    // names the address the worker had reached.
    Arm.Abort_Transfer();
    return no_answer(Report, "no-answer",
                     "the converter stopped answering at address " + Address_Text(Arm.indice_memoria.load()));
}

// Waits for Condition in short steps; false when the bound passes or the user interrupts.
template <class F> bool wait_for(F Condition, std::int64_t Bound_ms, TLinkClock& Clock) {
    // The condition is tested before the deadline on each pass, so a condition met on the last
    // pass still counts as success. Polls every 10 ms; with a bound of 10000 it gives up once
    // Now_ms exceeds the start plus 10000.
    const std::int64_t Deadline = Clock.Now_ms() + Bound_ms;
    while (!Condition()) {
        if (Cli_Interrupted || Clock.Now_ms() > Deadline) return false;
        Clock.Sleep_ms(10);
    }
    return true;
}

// How long Cli_Connect waits for the worker's open to end.
constexpr std::int64_t Open_Limit_ms = 10000;

int link_lost(TReport& Report) {
    return Report.Fail(Exit_Link_Lost, "link-lost", "the serial device went away (unplugged?)");
}

int busy(TReport& Report) {
    return Report.Fail(Exit_Busy, "busy", "the link is busy with another request; nothing was sent");
}

// The steps of an update, each with what an interruption or an early end leaves behind.
struct TStep {
    const char* Progress;    // label of the progress display
    const char* Interrupted; // message when the user stops it
};
constexpr TStep Write_Step = {"Writing",
                              "interrupted during the firmware write; the converter holds a partial "
                              "image and needs a new update"};
constexpr TStep Readback_Step = {"Reading back",
                                 "interrupted during the read-back; the firmware had been written "
                                 "in full, but it was not verified"};

// Follows a block transfer to its end, showing its progress.
int follow_transfer(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, const TStep& Step,
                    TLinkClock& Clock) {
    const char* What = Step.Progress;
    // -1 so the first sample always prints, whatever its position.
    int Shown = -1;
    // The watch samples the worker's transfer and marks it Stalled once no progress has come
    // within the stall limit.
    TTransfer_Watch Watch(Arm, stall_limit_ms(Options), Clock);
    for (;;) {
        const TTransfer_State State = Watch.Sample();
        const bool Done = State.Done;
        // A successful end shows 100%; a failed end keeps its last position, so it never reads as
        // complete.
        const int Position = Done && Arm.TransferFailed() == 0 ? 100 : State.Position;
        // A Watch callback, such as a batch's per-port line, replaces both built-in displays.
        if (Report.Watch) {
            Report.Watch(What, State);
        } else if (Options.Progress_Bar) {
            if (Position != Shown) {
                // Thirty cells: 45% gives 45*30/100 = 13 '#' and 17 '.'. The bar is redrawn in
                // place with '\r' only when the percentage changes.
                const int Filled = Position * 30 / 100;
                Report.Progress() << '\r' << What << " ["
                                  << std::string(static_cast<std::size_t>(Filled), '#')
                                  << std::string(static_cast<std::size_t>(30 - Filled), '.') << "] "
                                  << Position << "%" << std::flush;
            }
        } else if (Position / 10 != Shown / 10 || Shown < 0) {
            // One line each time the tens digit changes: samples 7, 12, 19 and 23 print 7 (the
            // first), 12 and 23.
            Report.Progress() << What << ": " << Position << "%\n" << std::flush;
        }
        Shown = Position;
        if (Done) break;
        // Interrupt and stall are checked after the current position is shown, so the last
        // position stays visible above the message.
        if (Cli_Interrupted) {
            // Ends the bar's '\r' line so the message starts on a line of its own.
            if (Options.Progress_Bar) Report.Progress() << '\n';
            return interrupted(Report, Step.Interrupted);
        }
        if (State.Stalled) {
            if (Options.Progress_Bar) Report.Progress() << '\n';
            return stalled(Report, Arm);
        }
        Clock.Sleep_ms(50);
    }
    if (Options.Progress_Bar) Report.Progress() << '\n';
    // A transfer that ended while the link went away gives Exit_Link_Lost, not success.
    if (Arm.LinkLost()) return link_lost(Report);
    return Exit_Ok;
}

} // namespace

int Cli_Connect(const TCliOptions& Options, const TWorkerFactory& Make, TReport& Report,
                std::unique_ptr<Tarm_SER>& Arm, TLinkClock& Clock) {
    // A port resolved earlier (Port_Looked_Up) uses its stored device path; otherwise the name
    // goes through Port_Path with the ports folder and system root.
    auto Path = Options.Port_Looked_Up ? std::optional<std::string>(Options.Port_Device)
                                       : Port_Path(Options.Port, Options.Ports_Dir, Options.System_Root);
    // An empty path counts as an unknown port.
    if (Path && Path->empty()) Path.reset();
    if (!Path)
        return Report.Fail(Exit_Port, "port",
                           "unknown port \"" + Options.Port +
                               "\" (see 'sw40815-cli ports' for the ports present)");
    // Stored before the worker starts, so every later failure report, and no_answer's holder
    // search, has the name and path.
    Report.Data["port"] = Options.Port;
    Report.Data["path"] = *Path;
    // The worker goes into the caller's pointer, so the caller owns it and destroys it on every
    // return, failures included.
    Arm = Make();
    Arm->Com_Port = *Path;
    Arm->Start();
    // Up to Open_Limit_ms for InitDone to report 1.
    const bool Ended = wait_for([&] { return Arm->InitDone() == 1; }, Open_Limit_ms, Clock);
    // Checked even when the open ended, so a signal during the wait always ends as interrupted.
    if (Cli_Interrupted) return interrupted(Report, "interrupted");
    // The open's error belongs to the worker until it says the open has ended.
    if (!Ended)
        return Report.Fail(Exit_Port, "port",
                           "cannot open " + Options.Port + " (" + *Path + "): the open took longer than " +
                               std::to_string(Open_Limit_ms / 1000) + " s");
    // A connection result of 1 means the port is open; everything below describes a failed open.
    if (Arm->res_connessione() == 1) return Exit_Ok;
    // The worker's error code is classified, and the kind indexes Fault_Names in the enum's order.
    const TPortOpenError Why = Describe_Port_Open_Error(*Path, Arm->Open_Error_Code);
    static const char* const Fault_Names[] = {"other", "in-use", "no-device", "not-serial", "access-denied"};
    Report.Data["port_fault"] = Fault_Names[static_cast<int>(Why.Kind)];
    if (!Why.Holders.empty()) add_holders(Report, Why.Holders);
    // The component's own words, for whoever needs the detail; its message ends in a blank.
    std::string Port_Message = Arm->Open_Error;
    // Trailing blanks are trimmed before the message goes into the report.
    while (!Port_Message.empty() && Port_Message.back() == ' ')
        Port_Message.pop_back();
    Report.Data["port_message"] = Port_Message;
    Report.Data["port_code"] = Arm->Open_Error_Code;
    std::string Message = "cannot open " + Options.Port + " (" + *Path + "): " + Port_Open_Text(Why);
    // Verbose adds the serial component's own message on a second line.
    if (Options.Verbose) Message += "\nthe serial port reported: " + Port_Message;
    return Report.Fail(Exit_Port, "port", Message);
}

int Cli_Pass_Gate(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock) {
    const TGate Gate = Protection_Gate(Arm, {}, Clock, Interrupted);
    // Link loss outranks every gate result but a cancel, so a No_Answer on a lost link ends as
    // Exit_Link_Lost.
    if (Gate != TGate::Cancelled && Arm.LinkLost()) return link_lost(Report);
    switch (Gate) {
    case TGate::Passed:
        return Exit_Ok;
    case TGate::Cancelled:
        return interrupted(Report, "interrupted during the protection read; nothing was written");
    case TGate::Busy:
        return busy(Report);
    case TGate::No_Answer:
        return no_answer(Report, "no-answer",
                         "the converter on " + Options.Port + " gave no answer to the protection read");
    case TGate::Garbled:
        return no_answer(Report, "no-answer",
                         "the converter on " + Options.Port +
                             " answered the protection read with characters that make no valid answer");
    // Refused falls out of the switch into Exit_Protection, naming the protection word read.
    case TGate::Refused:
        break;
    }
    return Report.Fail(Exit_Protection, "protection",
                       "the converter's protection word " + Protection_Word_Text(Arm.Protection) +
                           " does not admit the configurator");
}

int Cli_Read_Params(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, TLineParams& Params) {
    // Busy and Cancelled are reported as they are. For a timeout, refusal, failure or garbled
    // answer, a lost link is checked first, so it wins over "no answer".
    switch (Read_Params(Arm, Params, {}, Clock, Interrupted)) {
    case TCmdResult::Done:
        break;
    case TCmdResult::Busy:
        return busy(Report);
    case TCmdResult::Cancelled:
        return interrupted(Report, "interrupted while reading the converter's parameters");
    case TCmdResult::Timed_Out:
        if (Arm.LinkLost()) return link_lost(Report);
        return no_answer(Report, "read", "reading the converter's parameters did not complete");
    case TCmdResult::Refused:
    case TCmdResult::Failed:
        if (Arm.LinkLost()) return link_lost(Report);
        return no_answer(Report, "read", "reading the converter's parameters failed: no answer");
    case TCmdResult::Garbled:
        if (Arm.LinkLost()) return link_lost(Report);
        return no_answer(
            Report, "read",
            "reading the converter's parameters failed: the answer's characters make no valid answer");
    }
    return Exit_Ok;
}

int Cli_Ports(const TCliOptions& Options, std::ostream& Out) {
    const auto Ports = List_Ports(Options.Ports_Dir, Options.System_Root);
    // JSON prints one object on one line, with the description and every adapter field, empty ones
    // included.
    if (Options.Json) {
        json List = json::array();
        for (const auto& P : Ports) {
            const TAdapter& A = P.Adapter;
            List.push_back({{"name", P.Name},
                            {"path", P.Path},
                            {"pinned", P.Pinned},
                            {"description", Adapter_Description(A)},
                            {"adapter",
                             {{"tty", A.Tty},
                              {"device", A.Device},
                              {"driver", A.Driver},
                              {"vendor_id", A.Vendor_Id},
                              {"product_id", A.Product_Id},
                              {"maker", A.Maker},
                              {"product", A.Product},
                              {"serial", A.Serial},
                              {"by_id", A.By_Id},
                              {"by_path", A.By_Path}}}});
        }
        Out << json{{"command", "ports"}, {"ok", true}, {"ports", List}}.dump() << '\n';
        return Exit_Ok;
    }
    // Text mode prints the list, or the notice when it is empty.
    if (Ports.empty()) Out << "No serial ports found.\n";
    for (const auto& P : Ports) {
        const TAdapter& A = P.Adapter;
        const std::string Description = Adapter_Description(A);
        Out << P.Name << '\t' << P.Path << (Description.empty() ? "" : "\t" + Description) << '\n';
        // Text mode prints only the details that hold a value. The USB id reads as
        // "vendor:product", and the device shows only where it differs from the port's path.
        const std::pair<const char*, std::string> Details[] = {
            {"driver", A.Driver}, {"USB id", A.Vendor_Id.empty() ? "" : A.Vendor_Id + ":" + A.Product_Id},
            {"maker", A.Maker},   {"product", A.Product},
            {"serial", A.Serial}, {"device", A.Device == P.Path ? "" : A.Device},
            {"by-id", A.By_Id},   {"by-path", A.By_Path},
        };
        for (const auto& [Label, Value] : Details)
            if (!Value.empty()) Out << "  " << Label << ": " << Value << '\n';
    }
    return Exit_Ok;
}

int Cli_Doctor(const TCliOptions& Options, std::ostream& Out) {
    // An empty Options.Port examines every port, and a named one only that port.
    const std::vector<TFinding> Findings =
        Examine_Ports({Options.Port, Options.Ports_Dir, Options.System_Root, std::nullopt});
    const bool Problem = Any_Problem(Findings);
    if (Options.Json) {
        json List = json::array();
        for (const TFinding& F : Findings) {
            const TFindingKindInfo& Info = Finding_Info(F.Kind);
            const TFindingWords Words = Finding_Words(Info.Id, F.Params, Default_Text);
            json Params = json::object();
            // Parameters are matched with their names up to the shorter of the two lists.
            for (std::size_t I = 0; I < F.Params.size() && I < Info.Params.size(); ++I)
                Params[std::string(Info.Params[I])] = F.Params[I];
            List.push_back({{"id", Info.Id},
                            {"status", Status_Id(Info.Status)},
                            {"port", F.Port},
                            {"params", Params},
                            {"seen", Words.Seen},
                            {"action", Words.Action}});
        }
        json Report{{"command", "doctor"}, {"ok", !Problem}, {"findings", List}};
        // "exit_code" appears only when a problem was found.
        if (Problem) Report["exit_code"] = Exit_Problem;
        Out << Report.dump() << '\n';
    } else {
        // The starting value differs from the empty port of system-wide findings, so the first
        // finding's heading prints even then, as "This system".
        std::string Heading = "-";
        for (const TFinding& F : Findings) {
            if (F.Port != Heading) {
                Heading = F.Port;
                Out << (F.Port.empty() ? "This system" : F.Port) << ":\n";
            }
            // Indexed by the finding's status and padded to eight characters, so texts line up and
            // the action sits under them, ten columns in.
            static constexpr const char* Tags[] = {"ok      ", "warning ", "PROBLEM "};
            const TFindingWords Words = Finding_Words(Finding_Info(F.Kind).Id, F.Params, Default_Text);
            Out << "  " << Tags[static_cast<int>(F.Status())] << Words.Seen << '\n';
            if (!Words.Action.empty()) Out << "          " << Words.Action << '\n';
        }
        Out << (Problem ? "Something above keeps a port from working.\n"
                        : "Nothing found that keeps a port from working.\n");
    }
    return Problem ? Exit_Problem : Exit_Ok;
}

namespace {

// The four values as the text output names them, in the order of Profile_Fields.
constexpr const char* Param_Labels[] = {
    "Serial baud rate:  ", "Serial parity:     ", "M-Bus baud rate:   ", "M-Bus parity:      "};

json sides(const TLineParams& P) {
    // Param_Texts' four texts split into the serial and M-Bus sides, in Profile_Fields order.
    const auto Texts = Param_Texts(P);
    return {{"serial", {{"baud", Texts[0]}, {"parity", Texts[1]}}},
            {"mbus", {{"baud", Texts[2]}, {"parity", Texts[3]}}}};
}

// Reads the profile at Path; Exit_Ok, or Exit_Profile with the reason told. What is refused
// outright is said to have changed nothing.
int read_profile(const std::string& Path, TReport& Report, TLineParams& P) {
    // The path is recorded before reading, so a failed read still names it in the report.
    Report.Data["profile"] = Path;
    const TProfile_Read Read = Read_Profile(Path);
    const std::string Name = "profile \"" + Path + "\"";
    // Every refusal adds a reason word, the field when one was named, and the note that nothing
    // was sent.
    const auto fail = [&](const char* Reason, const std::string& Message) {
        Report.Data["reason"] = Reason;
        if (!Read.Field.empty()) Report.Data["field"] = Read.Field;
        return Report.Fail(Exit_Profile, "profile", Message + "; nothing was sent to the converter");
    };
    switch (Read.Fault) {
    case TProfile_Fault::None:
        P = Read.Params;
        return Exit_Ok;
    case TProfile_Fault::Missing:
        return fail("missing", Name + " not found");
    case TProfile_Fault::Unreadable:
        return fail("unreadable", Name + " cannot be read: " + Read.Error.message());
    case TProfile_Fault::Too_Large:
        return fail("too-large", Name + " is larger than " + std::to_string(Profile_Max_Bytes) +
                                     " bytes, which no profile is");
    case TProfile_Fault::Not_Json:
        return fail("not-json", Name + " is damaged: it is no JSON text");
    case TProfile_Fault::Foreign:
        return fail("foreign", "\"" + Path + "\" is no SW40815 profile");
    case TProfile_Fault::Newer:
        return fail("newer", Name + " has version " + Read.Value +
                                 ", made by a newer configurator; this one reads version " +
                                 std::to_string(Profile_Version));
    case TProfile_Fault::Missing_Field:
        return fail("missing-field", Name + " is damaged: it has no " + Read.Field);
    case TProfile_Fault::Bad_Value:
        break;
    }
    return fail("bad-value", Name + " is damaged: its " + Read.Field + " is \"" + Read.Value +
                                 "\", which is no value of its table");
}

} // namespace

int Cli_Take_Profile(const std::string& Path, bool For_Writing, TReport& Report, TLineParams& Profile) {
    // A nonzero status from read_profile ends here with its report already failed.
    if (int Code = read_profile(Path, Report, Profile)) return Code;
    // The serial side goes to the converter as it always does; a profile that says otherwise
    // could never be read back as written.
    if (!For_Writing || Serial_Side_Fixed(Profile)) return Exit_Ok;
    const auto Texts = Param_Texts(Profile);
    Report.Data["reason"] = "serial-side";
    return Report.Fail(Exit_Profile, "profile",
                       "profile \"" + Path + "\" has the serial side " + std::string(Texts[0]) +
                           " baud, parity " + std::string(Texts[1]) +
                           "; the converter's serial side is always written as 115200 baud, parity "
                           "NONE, so this profile cannot be written; nothing was sent to the converter");
}

namespace {

// Writes the M-Bus side (and the serial side as always); Exit_Ok once the converter acknowledged.
int write_mbus(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, int Baud, int Parity) {
    // Checked before sending, so the "nothing was written" in this message holds.
    if (Cli_Interrupted)
        return interrupted(Report, "interrupted before the parameter write; nothing was written");
    // Codes are cast to bytes; the callers pass codes from a table: Code_Of checked ones or a
    // profile's.
    switch (Write_Params(Arm, static_cast<std::uint8_t>(Baud), static_cast<std::uint8_t>(Parity), {}, Clock,
                         Interrupted)) {
    case TCmdResult::Done:
        break;
    case TCmdResult::Busy:
        return busy(Report);
    case TCmdResult::Cancelled:
        // Cancelled comes after the block was sent, so the message says the write may have landed.
        return interrupted(Report, "interrupted during the parameter write; it had been sent and may have "
                                   "reached the converter: read the parameters to see which it holds");
    case TCmdResult::Refused:
        return Report.Fail(Exit_Write_Failed, "write",
                           "the link refused the parameter write; nothing was sent");
    case TCmdResult::Timed_Out:
    case TCmdResult::Failed:
    case TCmdResult::Garbled:
        if (Arm.LinkLost()) return link_lost(Report);
        return Report.Fail(Exit_Write_Failed, "write",
                           "the converter did not acknowledge the parameter write");
    }
    // Table lookups by code, done only after Done; they need Baud and Parity inside their tables.
    const std::string Baud_Text(MBus_Baud_Texts[static_cast<std::size_t>(Baud)]);
    const std::string Parity_Name(Parity_Texts[static_cast<std::size_t>(Parity)]);
    Report.Data["mbus"] = {{"baud", Baud_Text}, {"parity", Parity_Name}};
    Report.Line("M-Bus parameters written: " + Baud_Text + " baud, parity " + Parity_Name);
    return Exit_Ok;
}

} // namespace

int Cli_Write_Profile(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, const TLineParams& Profile) {
    // A failing write ends here, before any read-back.
    if (int Code = write_mbus(Arm, Report, Clock, Profile.MBus_Baud, Profile.MBus_Par)) return Code;
    // An acknowledgement says the block arrived, not what the converter keeps: it is read back.
    TLineParams Back;
    if (int Code = Cli_Read_Params(Arm, Report, Clock, Back)) return Code;
    Report.Data["read_back"] = sides(Back);
    // Each field that differs is named with the value found and the value wanted, joined with ",
    // ".
    if (!Same_Params(Back, Profile)) {
        const auto Wanted = Param_Texts(Profile);
        const auto Found = Param_Texts(Back);
        std::string Differing;
        for (std::size_t I = 0; I < Found.size(); ++I)
            if (Wanted[I] != Found[I])
                Differing += std::string(Differing.empty() ? "" : ", ") + std::string(Profile_Fields[I]) +
                             " " + std::string(Found[I]) + " instead of " + std::string(Wanted[I]);
        return Report.Fail(Exit_Write_Failed, "read-back",
                           "the converter acknowledged the write but holds other parameters: " + Differing);
    }
    Report.Line("Read back: the converter holds the profile.");
    return Exit_Ok;
}

int Cli_Compare_Profile(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, const TLineParams& Profile) {
    TLineParams Held;
    if (int Code = Cli_Read_Params(Arm, Report, Clock, Held)) return Code;
    const auto Wanted = Param_Texts(Profile);
    const auto Found = Param_Texts(Held);
    json Values = json::object();
    json Differing = json::array();
    // Labels take 19 columns, the profile value starts at 19, the converter's at 29 and the marker
    // at 39. resize to max(size+1, column) keeps at least one blank when a value runs past its
    // column: "M-Bus baud rate:   2400" (23 chars) pads to 29, the converter's text is added, and
    // the line pads to 39 before "<- differs".
    Report.Line("                   profile   converter");
    for (std::size_t I = 0; I < Found.size(); ++I) {
        const std::string Field(Profile_Fields[I]);
        // The field splits at its first dot into side and name, which nest as JSON keys under
        // Values.
        const std::string Side = Field.substr(0, Field.find('.'));
        const std::string Name = Field.substr(Field.find('.') + 1);
        const bool Same = Wanted[I] == Found[I];
        Values[Side][Name] = {{"profile", Wanted[I]}, {"converter", Found[I]}, {"same", Same}};
        if (!Same) Differing.push_back(Field);
        std::string Line = Param_Labels[I] + std::string(Wanted[I]);
        Line.resize(std::max<std::size_t>(Line.size() + 1, 29), ' ');
        Line += Found[I];
        if (!Same) {
            Line.resize(std::max<std::size_t>(Line.size() + 1, 39), ' ');
            Line += "<- differs";
        }
        Report.Line(Line);
    }
    Report.Data["values"] = Values;
    Report.Data["differing"] = Differing;
    // "same" is true only when no field differs.
    Report.Data["same"] = Differing.empty();
    if (Differing.empty()) {
        Report.Line("The converter holds the profile.");
        return Exit_Ok;
    }
    std::string Names;
    for (const auto& Field : Differing)
        Names += (Names.empty() ? "" : ", ") + Field.get<std::string>();
    return Report.Fail(Exit_Differs, "differs",
                       "the converter's parameters differ from the profile: " + Names);
}

int Cli_Read(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err) {
    // Options.Clock must point to a clock; every command dereferences it unchecked.
    TLinkClock& Clock = *Options.Clock;
    TReport Report(Options, Out, Err, "read");
    std::unique_ptr<Tarm_SER> Arm;
    if (int Code = Cli_Connect(Options, Make, Report, Arm, Clock)) return Code;
    if (int Code = Cli_Pass_Gate(Options, *Arm, Report, Clock)) return Code;
    TLineParams P;
    if (int Code = Cli_Read_Params(*Arm, Report, Clock, P)) return Code;
    const auto Texts = Param_Texts(P);
    // Merges the serial and M-Bus objects into the report's top level.
    Report.Data.update(sides(P));
    Report.Data["bytes"] = {P.Ser_Baud, P.Ser_Par, P.MBus_Baud, P.MBus_Par};
    for (std::size_t I = 0; I < Texts.size(); ++I)
        Report.Line(Param_Labels[I] + std::string(Texts[I]));
    // The answer was good, but what it holds is no setting the converter could be running with.
    if (!Params_Known(P))
        return Report.Fail(Exit_Unknown_Codes, "codes",
                           "the converter's parameter block holds codes outside the code tables (bytes " +
                               std::to_string(P.Ser_Baud) + ", " + std::to_string(P.Ser_Par) + ", " +
                               std::to_string(P.MBus_Baud) + ", " + std::to_string(P.MBus_Par) + ")" +
                               (Options.Profile.empty() ? "" : "; no profile was saved"));
    // Reached only after Params_Known passed, so a block with codes outside the tables is never
    // saved as a profile.
    if (!Options.Profile.empty()) {
        std::error_code Why;
        // A failed save is Exit_Output; the parameters had already been read and shown.
        if (!Write_Profile(Options.Profile, P, Why))
            return Report.Fail(Exit_Output, "profile-save",
                               "cannot save the profile \"" + Options.Profile + "\": " + Why.message());
        Report.Data["profile"] = Options.Profile;
        Report.Line("Saved as the profile " + Options.Profile);
    }
    return Report.Done();
}

int Cli_Write(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err) {
    TLinkClock& Clock = *Options.Clock;
    TReport Report(Options, Out, Err, "write");
    const bool From_Profile = !Options.Profile.empty();
    TLineParams Profile;
    // The profile is read and checked before connecting, so a bad profile never opens the port.
    if (From_Profile)
        if (int Code = Cli_Take_Profile(Options.Profile, true, Report, Profile)) return Code;
    // Code_Of gives a negative value for a text that is not in the table. With a profile, these
    // two are not used.
    const int Baud = Code_Of(MBus_Baud_Texts, Options.MBus_Baud);
    const int Parity = Code_Of(Parity_Texts, Options.MBus_Parity);
    if (!From_Profile && (Baud < 0 || Parity < 0))
        return Report.Fail(Exit_Usage, "usage", "unknown M-Bus baud rate or parity");
    std::unique_ptr<Tarm_SER> Arm;
    if (int Code = Cli_Connect(Options, Make, Report, Arm, Clock)) return Code;
    if (int Code = Cli_Pass_Gate(Options, *Arm, Report, Clock)) return Code;
    // A profile write also reads back and compares; plain values get the write alone.
    if (int Code = From_Profile ? Cli_Write_Profile(*Arm, Report, Clock, Profile)
                                : write_mbus(*Arm, Report, Clock, Baud, Parity))
        return Code;
    return Report.Done();
}

int Cli_Compare(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out,
                std::ostream& Err) {
    TLinkClock& Clock = *Options.Clock;
    TReport Report(Options, Out, Err, "compare");
    TLineParams Profile;
    if (int Code = Cli_Take_Profile(Options.Profile, false, Report, Profile)) return Code;
    std::unique_ptr<Tarm_SER> Arm;
    if (int Code = Cli_Connect(Options, Make, Report, Arm, Clock)) return Code;
    if (int Code = Cli_Pass_Gate(Options, *Arm, Report, Clock)) return Code;
    if (int Code = Cli_Compare_Profile(*Arm, Report, Clock, Profile)) return Code;
    return Report.Done();
}

namespace {

// Declared before the worker, so the file goes after the worker has closed it.
struct TRemove_At_End {
    // A reference to the caller's string, which must outlive this object; Cli_Update declares
    // Readback first.
    const std::string& Path;
    ~TRemove_At_End() {
        std::error_code Ignored;
        // An empty path (no --verify) removes nothing, and removal errors are ignored.
        if (!Path.empty()) fs::remove(Path, Ignored);
    }
};

} // namespace

int Cli_Check_Image(const TCliOptions& Options, TReport& Report) {
    std::error_code Error;
    // The error_code overloads keep a missing file or a failed stat from throwing.
    if (!fs::is_regular_file(Options.Image, Error))
        return Report.Fail(Exit_Image, "image", "firmware image \"" + Options.Image + "\" not found");
    const auto Size = fs::file_size(Options.Image, Error);
    if (Error)
        return Report.Fail(Exit_Image, "image", "firmware image \"" + Options.Image + "\" cannot be read");
    // Image_Fit judges by size alone, so the sizes the converter cannot hold fail before the port
    // opens.
    const TImage_Fit Fit = Image_Fit(Size);
    if (Fit == TImage_Fit::Empty)
        return Report.Fail(Exit_Image, "image", "firmware image \"" + Options.Image + "\" is empty");
    if (Fit == TImage_Fit::Too_Large)
        return Report.Fail(Exit_Image, "image",
                           "firmware image \"" + Options.Image + "\" is too large: " + std::to_string(Size) +
                               " bytes, the converter holds " + std::to_string(Prg_Size));
    return Exit_Ok;
}

int Cli_Make_Readback(const TCliOptions& Options, TReport& Report, std::string& Readback) {
    std::error_code Why;
    // An empty path means creation failed, with the reason in Why.
    Readback = Create_Readback_File(Options.Image, Why);
    if (Readback.empty())
        return Report.Fail(Exit_Readback_File, "readback-file",
                           "cannot create the read-back file beside \"" + Options.Image +
                               "\": " + Why.message() + "; nothing was written");
    return Exit_Ok;
}

int Cli_Write_Firmware(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock,
                       TFirmwareFacts& Facts) {
    // Start_Firmware_Write fills Facts.Dim with the image's size.
    const std::int32_t Started = Start_Firmware_Write(Arm, Options.Image, Facts.Dim);
    if (Started == Req_Busy) return busy(Report);
    if (Started == Req_Refused)
        return Report.Fail(Exit_Image, "image",
                           "firmware image \"" + Options.Image + "\" is empty or too large");
    // Any result other than busy, refused or accepted counts as an unreadable image.
    if (Started != Req_Accepted)
        return Report.Fail(Exit_Image, "image", "firmware image \"" + Options.Image + "\" cannot be read");
    // From here on, bytes may have reached the converter; this marks that the write began, however
    // it ends.
    Facts.Write_Accepted = true;
    const int Code = follow_transfer(Options, Arm, Report, Write_Step, Clock);
    // Repeats are counted before the status is checked, so a failed or stopped write still reports
    // them.
    Facts.Repeated += Arm.nrepeat.load();
    if (Code) return Code;
    // TransferFailed after a normal end means the image file failed to read. The byte offset is
    // the worker's address less its start address.
    if (Arm.TransferFailed())
        return Report.Fail(Exit_Image, "image",
                           "reading the firmware image failed at byte " +
                               std::to_string(Arm.indice_memoria.load() - Arm.indice_memoria_start.load()) +
                               "; nothing more was sent, the converter holds a partial image");
    Facts.Written = true;
    // The block count and size go into the report only after a complete write.
    Facts.Blocks = Arm.nciclo.load();
    Report.Data["bytes"] = Facts.Dim;
    Report.Data["blocks"] = Facts.Blocks;
    Report.Data["repeats"] = Arm.fErrorLastCommand.load() != 0;
    Report.Line("Firmware written: " + std::to_string(Facts.Dim) + " bytes in " +
                std::to_string(Facts.Blocks) + " blocks.");
    return Exit_Ok;
}

int Cli_Verify_Firmware(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock,
                        const std::string& Readback, TFirmwareFacts& Firmware) {
    const std::int32_t Read_Started = Start_Firmware_Readback(Arm, Readback, Firmware.Dim);
    if (Read_Started == Req_Busy) return busy(Report);
    // Any result other than busy or accepted means the read-back file could not be opened.
    if (Read_Started != Req_Accepted)
        return Report.Fail(Exit_Readback_File, "readback-file",
                           "cannot open the read-back file \"" + Readback + "\"");
    int Code = follow_transfer(Options, Arm, Report, Readback_Step, Clock);
    Firmware.Repeated += Arm.nrepeat.load();
    // During a read-back, TransferFailed means writing the read-back file failed.
    if (Code == Exit_Ok && Arm.TransferFailed())
        Code = Report.Fail(Exit_Readback_File, "readback-file",
                           "cannot write the read-back file \"" + Readback + "\"");
    if (Code) return Code;
    TVerify_Facts Facts;
    // A new watch for the comparison phase, so its stall limit counts from now.
    TTransfer_Watch Watch(Arm, stall_limit_ms(Options), Clock);
    // The cancel predicate ends the comparison on an interrupt or a stall. The callback adds each
    // round of re-read blocks to Repeated and prints that round's count.
    const TVerify Verified = Verify_Readback(
        Arm, Options.Image, Readback, {}, Clock, [&] { return Cli_Interrupted || Watch.Sample().Stalled; },
        &Facts,
        [&](const TVerify_Facts& Again) {
            Firmware.Repeated += static_cast<std::int32_t>(Again.Differing);
            Report.Progress() << "Reading back again: " << Again.Differing << " blocks that differ\n"
                              << std::flush;
        });
    // One Cancelled result covers both causes; the flag tells an interrupt from a stall.
    if (Verified == TVerify::Cancelled)
        return Cli_Interrupted ? interrupted(Report, Readback_Step.Interrupted) : stalled(Report, Arm);
    if (Verified == TVerify::Failed) {
        if (Arm.LinkLost()) return link_lost(Report);
        return Report.Fail(Exit_Readback_File, "readback-file",
                           "the read-back could not be checked: reading the image, the read-back file \"" +
                               Readback + "\" or the blocks that differed once more failed");
    }
    const bool Same = Verified == TVerify::Same;
    Report.Data["verified"] = Same;
    // Only a completed comparison that differs gives Exit_Verify_Failed, with the count and the
    // first differing address.
    if (!Same) {
        Report.Data["differing_blocks"] = Facts.Differing;
        Report.Data["first_differing_address"] = Address_Text(Facts.First_Address);
        return Report.Fail(Exit_Verify_Failed, "verify",
                           "the firmware read back differs from the image: " +
                               std::to_string(Facts.Differing) + " of " + std::to_string(Facts.Blocks) +
                               " blocks, the first at address " + Address_Text(Facts.First_Address));
    }
    // Firmware.Verified is set only after the read-back matched the image.
    Firmware.Verified = true;
    Report.Line("Read-back matches the image.");
    return Exit_Ok;
}

int Cli_Update(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err) {
    TLinkClock& Clock = *Options.Clock;
    TReport Report(Options, Out, Err, "update");
    Report.Data["image"] = Options.Image;
    // The image is checked before the read-back file and the connection, so a bad image never
    // opens the port.
    if (int Code = Cli_Check_Image(Options, Report)) return Code;

    // Made before anything reaches the converter, so a run that could not check its write never
    // writes; removed however the run ends, once the worker has closed it.
    std::string Readback;
    if (Options.Verify)
        if (int Code = Cli_Make_Readback(Options, Report, Readback)) return Code;
    // Declared after Readback and before Arm, so it is destroyed after Arm: the file is removed
    // after the worker has closed it.
    const TRemove_At_End Remove_Readback{Readback};

    std::unique_ptr<Tarm_SER> Arm;
    if (int Code = Cli_Connect(Options, Make, Report, Arm, Clock)) return Code;
    if (int Code = Cli_Pass_Gate(Options, *Arm, Report, Clock)) return Code;
    TFirmwareFacts Facts;
    if (int Code = Cli_Write_Firmware(Options, *Arm, Report, Clock, Facts)) return Code;
    // Without --verify the run ends after the write, and no read-back file was made.
    if (!Options.Verify) return Report.Done();
    if (int Code = Cli_Verify_Firmware(Options, *Arm, Report, Clock, Readback, Facts)) return Code;
    return Report.Done();
}
