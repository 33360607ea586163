#pragma once
// The steps the converter commands are made of, shared by the single-port commands and the batch:
// each step ends in Exit_Ok or in a failure that it has told through the command's TReport.

#include "cli_commands.h"
#include "converter.h"
#include "exit_codes.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Collects the result of one command and prints it as text or as one JSON object.
class TReport {
public:
    TReport(const TCliOptions& Options, std::ostream& Out, std::ostream& Err, const char* Command)
        : FOptions(Options), FOut(Out), FErr(Err) {
        Data["command"] = Command;
    }

    nlohmann::json Data;
    // When set, a block transfer's progress goes here at every sample instead of to the progress
    // display; Step is the transfer's label ("Writing", "Reading back").
    std::function<void(const char* Step, const TTransfer_State& State)> Watch;

    void Line(const std::string& Text) {
        if (!FOptions.Json) FOut << Text << '\n';
    }
    int Fail(int Code, const char* Kind, const std::string& Message) {
        if (FOptions.Json) {
            Data["ok"] = false;
            Data["error"] = Kind;
            Data["message"] = Message;
            Data["exit_code"] = Code;
            FOut << Data.dump() << '\n';
        } else {
            FErr << "sw40815-cli: " << Message << '\n';
        }
        return Code;
    }
    int Done() {
        if (FOptions.Json) {
            Data["ok"] = true;
            FOut << Data.dump() << '\n';
        }
        return Exit_Ok;
    }
    std::ostream& Progress() { return FErr; }

private:
    const TCliOptions& FOptions;
    std::ostream& FOut;
    std::ostream& FErr;
};

// What the firmware steps did, for whoever reports on them.
struct TFirmwareFacts {
    std::int32_t Dim = 0;        // bytes of the image
    bool Write_Accepted = false; // the worker took the write: the converter's program may have changed
    bool Written = false;        // every block of the image was acknowledged
    bool Verified = false;       // the read-back matched the image
    std::int32_t Blocks = 0;     // blocks written
    std::int32_t Repeated = 0;   // blocks sent or read again, rereads of a verification included
};

// Starts a worker on Options.Port; Exit_Ok once its port is open.
int Cli_Connect(const TCliOptions& Options, const TWorkerFactory& Make, TReport& Report,
                std::unique_ptr<Tarm_SER>& Arm, TLinkClock& Clock);
// Reads and judges the protection word.
int Cli_Pass_Gate(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock);
// Reads the parameter block into Params.
int Cli_Read_Params(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, TLineParams& Params);
// Reads the profile at Path into Profile; Exit_Profile with the reason told when it cannot be used.
// For_Writing: a profile whose serial side the converter is never written with is refused too.
int Cli_Take_Profile(const std::string& Path, bool For_Writing, TReport& Report, TLineParams& Profile);
// Writes the profile's M-Bus side (and the serial side as always) and reads the block back;
// Exit_Write_Failed when the converter holds anything else.
int Cli_Write_Profile(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, const TLineParams& Profile);
// Reads the converter's parameters and tells each beside the profile's; Exit_Differs when any differs.
int Cli_Compare_Profile(Tarm_SER& Arm, TReport& Report, TLinkClock& Clock, const TLineParams& Profile);
// Checks that Options.Image is a readable image that fits the program region.
int Cli_Check_Image(const TCliOptions& Options, TReport& Report);
// Makes this run's read-back file beside the image, before anything is written.
int Cli_Make_Readback(const TCliOptions& Options, TReport& Report, std::string& Readback);
// Writes Options.Image into the converter and follows the transfer to its end.
int Cli_Write_Firmware(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock,
                       TFirmwareFacts& Facts);
// Reads the firmware back into Readback and compares it with the image. Readback is gone when it
// ends, except on a failure while the worker still runs: the caller removes it once Arm is gone.
int Cli_Verify_Firmware(const TCliOptions& Options, Tarm_SER& Arm, TReport& Report, TLinkClock& Clock,
                        const std::string& Readback, TFirmwareFacts& Facts);
