#include "port_open.h"

#include <filesystem>

TPortOpenError Describe_Port_Open_Error(const std::string& Device_Path, std::int32_t ErrorCode) {
    TPortOpenError Error;
    // A folder refuses the open with a code that says little (Windows takes it for a port in use),
    // and a file that the user may not open is refused as access denied; neither would be a
    // serial device had it opened. A path in Windows' device namespace (\\.\COM5) names a device,
    // never a file or folder.
    std::error_code Ignored;
    const bool Device_Namespace = Device_Path.rfind("\\\\.\\", 0) == 0;
    const auto Status = std::filesystem::status(Device_Path, Ignored);
    Error.Kind = !Device_Namespace &&
                         (std::filesystem::is_directory(Status) || std::filesystem::is_regular_file(Status))
                     ? TPortFault::pfNotSerial
                     : Port_Fault_Of(ErrorCode);
    if (Error.Kind == TPortFault::pfInUse) Error.Holders = Port_Holders(Device_Path);
    return Error;
}
