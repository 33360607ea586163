#include "port_open.h"

#include <filesystem>

TPortOpenError Describe_Port_Open_Error(const std::string& Device_Path, std::int32_t ErrorCode) {
    TPortOpenError Error;
    // A folder refuses the open with a code that says little (Windows takes it for a port in use).
    std::error_code Ignored;
    Error.Kind = std::filesystem::is_directory(Device_Path, Ignored) ? TPortFault::pfNotSerial
                                                                     : Port_Fault_Of(ErrorCode);
    if (Error.Kind == TPortFault::pfInUse) Error.Holders = Port_Holders(Device_Path);
    return Error;
}
