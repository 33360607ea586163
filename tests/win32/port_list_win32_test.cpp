// Port names on Windows: COMn is the device \\.\COMn, listed from the system's device records.

#include "comm_int.h"
#include "eventually.h"
#include "port_list.h"
#include "sim_converter.h"
#include "win_devices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PortListWin32, PathOfEachName) {
    const struct {
        const char* Port;
        std::optional<std::string> Path;
    } Cases[] = {
        {"COM9", "\\\\.\\COM9"},  {"com12", "\\\\.\\COM12"},      {"COM256", "\\\\.\\COM256"},
        {"COM257", std::nullopt}, {"COM0", std::nullopt},         {"LPT1", std::nullopt},
        {"", std::nullopt},       {"\\\\.\\COM3", "\\\\.\\COM3"}, {"C:/ports/x", "C:/ports/x"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Port_Path(Case.Port, "unused"), Case.Path) << Case.Port;
}

bool listed(const std::string& Name, const std::string& Path) {
    const auto Ports = List_Ports("unused");
    return std::any_of(Ports.begin(), Ports.end(),
                       [&](const TPortEntry& P) { return P.Name == Name && P.Path == Path; });
}

// Held or not, the port is there.
TEST(PortListWin32, ListsThePortAlsoWhileItIsHeld) {
    TSimConverter Sim;
    Sim.Start();
    EXPECT_TRUE(listed("COM9", "\\\\.\\COM9"));
    TComm Holder;
    Holder.SetDeviceName(Sim.Slave_Path());
    Holder.Open();
    EXPECT_TRUE(listed("COM9", "\\\\.\\COM9"));
    Holder.Close();
    Sim.Stop();
}

std::vector<std::string> names(const std::vector<TPortEntry>& Ports) {
    std::vector<std::string> Names;
    for (const TPortEntry& P : Ports)
        Names.push_back(P.Name);
    return Names;
}

// Wine has no devices of the Ports class; its ports (those the prefix registers, the machine's
// ttyS*) are in the registry's map of serial devices.
TEST(PortListWin32, TheListIsTheSystemsRecords) {
    const std::vector<TWinPortDevice> Devices = Installed_Windows_Devices()->Port_Devices();
    EXPECT_TRUE(std::any_of(Devices.begin(), Devices.end(),
                            [](const TWinPortDevice& D) { return D.Port_Name == "COM9" && D.Present; }));
    const std::vector<std::string> Listed = names(List_Ports("unused"));
    EXPECT_EQ(Listed, names(Windows_Ports(Devices)));
    EXPECT_NE(std::find(Listed.begin(), Listed.end(), "COM9"), Listed.end());
}

// Opening a port raises its modem lines; listing must not. The simulator counts the sessions on
// its terminal: between two sessions of our own, listing adds none.
TEST(PortListWin32, ListingOpensNoPort) {
    TSimConverter Sim;
    Sim.Start();
    const auto session = [&](std::uint32_t Closes_After) {
        TComm Port;
        Port.SetDeviceName(Sim.Slave_Path());
        Port.Open();
        Port.Close();
        ASSERT_TRUE(Eventually([&] { return Sim.Counters().Closes >= Closes_After; }));
    };
    session(1);
    for (int Round = 0; Round < 3; ++Round)
        EXPECT_TRUE(listed("COM9", "\\\\.\\COM9"));
    session(2);
    EXPECT_EQ(Sim.Counters().Closes, 2u);
    Sim.Stop();
}

} // namespace
