// Paths that are no serial device, opened by the real port: the kind of fault comes from the
// system's own code, and -1 stays with a port that is misused.

#include "comm_int.h"
#include "comm_raised.h"
#include "port_open.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(PortOpenPaths, WhatIsNoSerialDeviceIsToldFromTheSystemsCode) {
    const TTestFolder Folder("sw40815-port-paths");
    std::ofstream(Folder / "plain-file") << "x";
    std::vector<std::string> Paths = {(Folder / "plain-file").string(), Folder.string()};
#ifndef _WIN32
    Paths.push_back("/dev/null");
#endif
    for (const std::string& Path : Paths) {
        SCOPED_TRACE(Path);
        TComm Comm;
        Comm.SetDeviceName(Path);
        const ECommError Error = Raised_By([&] { Comm.Open(); });
        EXPECT_NE(Error.ErrorCode, -1);
        EXPECT_EQ(Describe_Port_Open_Error(Path, Error.ErrorCode).Kind, TPortFault::pfNotSerial);
        EXPECT_FALSE(Comm.Enabled());
    }

    // Misuse says nothing about the device.
    TComm Closed;
    const ECommError Misuse = Raised_By([&] { Closed.SetDTRState(true); });
    EXPECT_EQ(Misuse.ErrorCode, -1);
    EXPECT_EQ(Describe_Port_Open_Error("/dev/ttyS0", Misuse.ErrorCode).Kind, TPortFault::pfOther);
}

// A user who may not open the path meets a refusal before anything could tell it is no terminal;
// a file or a folder is still no serial device, a device stays one the user may not open.
TEST(PortOpenPaths, AFileRefusedToTheUserIsNoSerialDevice) {
    const TTestFolder Folder("sw40815-port-refused");
    std::ofstream(Folder / "plain-file") << "x";
    struct TCase {
        std::string Path;
        TPortFault Kind;
    };
    std::vector<TCase> Cases = {{(Folder / "plain-file").string(), TPortFault::pfNotSerial},
                                {Folder.string(), TPortFault::pfNotSerial}};
#ifndef _WIN32
    Cases.push_back({"/dev/null", TPortFault::pfAccessDenied});
#endif
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        EXPECT_EQ(Describe_Port_Open_Error(Case.Path, EACCES).Kind, Case.Kind);
    }
}

} // namespace
