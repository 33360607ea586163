#include "port_open.h"

#include <filesystem>

std::string Holders_Text(const std::vector<TPortHolder>& Holders) {
    std::string Text;
    for (const TPortHolder& Holder : Holders)
        Text += (Text.empty() ? "" : "; ") + (Holder.Name.empty() ? std::string("unknown") : Holder.Name) +
                ", process " + std::to_string(Holder.Pid);
    return Text;
}

TPortOpenError Describe_Port_Open_Error(const std::string& Device_Path, std::int32_t ErrorCode) {
    TPortOpenError Error;
    // A folder refuses the open with a code that says little (Windows takes it for a port in use).
    std::error_code Ignored;
    Error.Kind = std::filesystem::is_directory(Device_Path, Ignored) ? TPortFault::pfNotSerial
                                                                     : Port_Fault_Of(ErrorCode);
    switch (Error.Kind) {
    case TPortFault::pfInUse:
        Error.Holders = Port_Holders(Device_Path);
        Error.Text = "the port is in use by another program";
        if (!Error.Holders.empty()) Error.Text += " (" + Holders_Text(Error.Holders) + ")";
        Error.Text += "; close that program and try again";
        break;
    case TPortFault::pfNoDevice:
        Error.Text =
            "there is no such device; check that the adapter is plugged in and the port is the right one";
        break;
    case TPortFault::pfNotSerial:
        Error.Text = "the path is not a serial device";
        break;
    case TPortFault::pfAccessDenied:
        Error.Text = "access is denied; your user must be a member of the serial devices' group: on Debian "
                     "run 'sudo adduser $USER dialout' and log in again";
        break;
    case TPortFault::pfOther:
        Error.Text = "the port cannot be opened";
        break;
    }
    return Error;
}
