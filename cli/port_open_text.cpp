/*
 * Turns a failure to open a port into a sentence for a technician: each fault kind gets its own
 * advice, and an in-use fault names its holders when any are known.
 */
#include "port_open_text.h"

std::string Holders_Text(const std::vector<TPortHolder>& Holders) {
    std::string Text;
    for (const TPortHolder& Holder : Holders)
        Text += (Text.empty() ? "" : "; ") + (Holder.Name.empty() ? std::string("unknown") : Holder.Name) +
                ", process " + std::to_string(Holder.Pid);
    return Text;
}

std::string Port_Open_Text(const TPortOpenError& Error) {
    switch (Error.Kind) {
    case TPortFault::pfInUse:
        return "the port is in use by another program" +
               (Error.Holders.empty() ? std::string() : " (" + Holders_Text(Error.Holders) + ")") +
               "; close that program and try again";
    case TPortFault::pfNoDevice:
        return "there is no such device; check that the adapter is plugged in and the port is the right one";
    case TPortFault::pfNotSerial:
        return "the path is not a serial device";
    case TPortFault::pfAccessDenied:
        return "access is denied; your user must be a member of the serial devices' group: on Debian "
               "run 'sudo adduser $USER dialout' and log in again";
    case TPortFault::pfOther:
        break;
    }
    // pfOther, and any kind the switch does not name, falls through to this general sentence.
    return "the port cannot be opened";
}
