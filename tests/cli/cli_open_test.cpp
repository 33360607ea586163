// The command-line tool's wait for the worker's open, on a virtual clock and a port whose open the
// test holds.

#include "cli_commands.h"
#include "exit_codes.h"
#include "port_open_text.h"
#include "scripted_link.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Time that passes only when its owner sleeps.
class TVirtual_Clock final : public TLinkClock {
public:
    void Sleep_ms(std::int32_t Milliseconds) override { Now += Milliseconds; }
    std::int64_t Now_ms() override { return Now; }
    std::atomic<std::int64_t> Now{0};
};

// Lets the held open go on at the command's first word: the open ends only after the command has
// given its verdict, while the worker is still to write the open's error.
class TReleasing_Buf final : public std::stringbuf {
public:
    explicit TReleasing_Buf(TScriptedLink& Link) : FLink(Link) {}

protected:
    std::streamsize xsputn(const char* Text, std::streamsize Count) override {
        FLink.Release();
        return std::stringbuf::xsputn(Text, Count);
    }
    int_type overflow(int_type Char) override {
        FLink.Release();
        return std::stringbuf::overflow(Char);
    }

private:
    TScriptedLink& FLink;
};

TEST(CliOpen, AnOpenThatOutlastsTheLimitIsSaidSoWithoutItsUnfinishedError) {
    for (const bool Json : {false, true}) {
        SCOPED_TRACE(Json);
        TScriptedLink Link;
        Link.Fail_Open(true);
        Link.Hold();
        TVirtual_Clock Clock, Worker_Clock;
        TCliOptions Opt;
        Opt.Port = "/dev/ttyTEST0";
        Opt.Json = Json;
        Opt.Clock = &Clock;
        TReleasing_Buf Out_Buf(Link), Err_Buf(Link);
        std::ostream Out(&Out_Buf), Err(&Err_Buf);
        const TWorkerFactory Make = [&] {
            return std::make_unique<Tarm_SER>(
                true, [&] { return Link.Make_Port(); }, Worker_Clock);
        };
        EXPECT_EQ(Cli_Read(Opt, Make, Out, Err), Exit_Port);
        EXPECT_GE(Clock.Now.load(), 10000);
        const std::string Said =
            Json ? nlohmann::json::parse(Out_Buf.str())["message"].get<std::string>() : Err_Buf.str();
        EXPECT_NE(Said.find("/dev/ttyTEST0 (/dev/ttyTEST0): the open took longer than 10 s"),
                  std::string::npos)
            << Said;
        if (Json) {
            EXPECT_FALSE(nlohmann::json::parse(Out_Buf.str()).contains("port_message")) << Out_Buf.str();
        }
    }
}

// Each fault is said in words a technician acts on; every holder found is named.
TEST(CliOpen, ErrorsAreSaidInWordsATechnicianActsOn) {
    const struct {
        TPortFault Kind;
        std::vector<TPortHolder> Holders;
        const char* Says;
    } Cases[] = {
        {TPortFault::pfInUse, {}, "in use by another program"},
        {TPortFault::pfInUse, {{4711, "cat"}, {4712, ""}}, "(cat, process 4711; unknown, process 4712)"},
        {TPortFault::pfNoDevice, {}, "no such device"},
        {TPortFault::pfNotSerial, {}, "not a serial device"},
        {TPortFault::pfAccessDenied, {}, "dialout"},
        {TPortFault::pfOther, {}, "cannot be opened"},
    };
    for (const auto& C : Cases) {
        const std::string Text = Port_Open_Text({C.Kind, C.Holders});
        EXPECT_NE(Text.find(C.Says), std::string::npos) << Text;
    }
}

} // namespace
