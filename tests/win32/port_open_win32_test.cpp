#include "port_open.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(PortOpen, WindowsErrorsAreToldByTheirKind) {
    const struct {
        std::int32_t Code;
        TPortFault Kind;
    } Cases[] = {
        // A COM port opens exclusively: a refusal means another program has it, never a missing right.
        {ERROR_ACCESS_DENIED, TPortFault::pfInUse},
        {ERROR_SHARING_VIOLATION, TPortFault::pfInUse},
        {ERROR_FILE_NOT_FOUND, TPortFault::pfNoDevice},
        {ERROR_PATH_NOT_FOUND, TPortFault::pfNoDevice},
        {ERROR_DEVICE_NOT_CONNECTED, TPortFault::pfNoDevice},
        {-1, TPortFault::pfOther}, // a port misused, nothing about the device
        {ERROR_INVALID_FUNCTION, TPortFault::pfNotSerial},
        {ERROR_GEN_FAILURE, TPortFault::pfOther},
        {ERROR_INVALID_PARAMETER, TPortFault::pfOther},
    };
    for (const auto& C : Cases) {
        const TPortOpenError E = Describe_Port_Open_Error("\\\\.\\COM250", C.Code);
        EXPECT_EQ(E.Kind, C.Kind) << C.Code;
        EXPECT_TRUE(E.Holders.empty()) << C.Code; // Windows names no holder
    }
}

} // namespace
