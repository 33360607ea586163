#pragma once
// sw40815-cli batch: several converters at once, one worker thread per port, each running the same
// steps as the single-port commands, with a line per port on the display and a report at the end.

#include "cli_commands.h"
#include "exit_codes.h"

#include <array>
#include <ostream>

// The batch's exit status is the worst of its converters'. Worst by this order, not by number:
// first the statuses of a run that was stopped, then those that leave a converter in doubt or
// wrong, then those where nothing reached it, success last. Every status of Exit_Meanings stands
// here once.
inline constexpr std::array<int, 18> Exit_Severity_Order = {
    Exit_Hung_Up,       // the terminal went away: the run was stopped
    Exit_Interrupted,   // stopped by the user
    Exit_Link_Lost,     // the device went away, maybe in the middle of a write
    Exit_Verify_Failed, // the converter holds something else than the image
    Exit_Differs,       // its parameters are not the profile's
    Exit_Write_Failed,  // a write was not acknowledged
    Exit_Image,         // the image could not be read to its end
    Exit_Profile,       // the profile could not be read: nothing was written
    Exit_Readback_File, // the write could not be checked
    Exit_Read_Failed,   // the converter did not answer
    Exit_Unknown_Codes, // its parameters hold unknown codes
    Exit_Protection,    // it refused the configurator: nothing was written
    Exit_Busy,          // the link was busy: nothing was sent
    Exit_Port,          // the port did not open
    Exit_Output,        // the report could not be written
    Exit_Problem,       // the doctor's and the usage error: no converter's run ends with these
    Exit_Usage,         Exit_Ok,
};

// The worse of two exit statuses by Exit_Severity_Order; a status missing there counts as worse
// than every listed one but a stop.
int Worse_Exit(int A, int B);

int Cli_Batch(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err);
