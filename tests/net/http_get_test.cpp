#include "eventually.h"
#include "http_get.h"
#include "local_http_server.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

const std::string Query_Path = "/home/download/GetversionSW.asp?nomesw=SW40815";

std::string long_body() {
    std::string body(Http_Max_Body_Bytes + 10'000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

TLocal_Http_Server::TReply answer(std::string Status, std::string Body, std::string Headers = "") {
    return {false, std::move(Status), std::move(Headers), std::move(Body)};
}
const TLocal_Http_Server::TReply Silent{true, "", "", ""};

struct TCase {
    const char* Name;
    TLocal_Http_Server::TReply Reply;
    bool Listening = true; // false: the port is closed again before the request
    long Timeout_Ms = 30'000;
    bool Cancel = false; // set once the server holds the request
    bool Ok = false;
    long Status = 0;
    std::string Body; // what the caller gets
};

const TCase Cases[] = {
    {"answer", answer("200 OK", "VER. 1.234"), true, 30'000, false, true, 200, "VER. 1.234"},
    {"not_found", answer("404 Not Found", "no such page"), true, 30'000, false, false, 404, ""},
    {"server_error", answer("500 Internal Server Error", "broken"), true, 30'000, false, false, 500, ""},
    // Not followed: following it would ask the server a second time.
    {"redirect", answer("301 Moved Permanently", "moved", "Location: /elsewhere\r\n"), true, 30'000, false,
     false, 301, ""},
    {"silent_server_times_out", Silent, true, 500, false, false, 0, ""},
    {"long_answer_keeps_its_beginning", answer("200 OK", long_body()), true, 30'000, false, true, 200,
     long_body().substr(0, Http_Max_Body_Bytes)},
    // The time-out is far away: only the cancel can end this wait within the test's bound.
    {"cancel_while_server_is_silent", Silent, true, 600'000, true, false, 0, ""},
    {"nothing_listening", answer("200 OK", "VER. 1.234"), false, 30'000, false, false, 0, ""},
};

// Names the case in the test runner's output instead of dumping its bytes.
void PrintTo(const TCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Http_Get_Test : public testing::TestWithParam<TCase> {};

TEST_P(Http_Get_Test, Answers_Only_A_200_In_Bounded_Time) {
    const TCase& c = GetParam();
    TLocal_Http_Server server(c.Reply);
    ASSERT_TRUE(server.Listening());
    const std::string url = server.Base_Url() + Query_Path;
    if (!c.Listening) server.Stop();

    std::atomic<bool> cancel{false};
    std::string body = "left over";
    long status = -1;
    auto result =
        std::async(std::launch::async, [&] { return Http_Get(url, c.Timeout_Ms, cancel, body, status); });
    if (c.Cancel) {
        EXPECT_TRUE(Eventually([&] { return server.Requests().size() == 1; }));
        cancel = true;
    }
    const bool returned = result.wait_for(60s) == std::future_status::ready;
    // A request that hangs ends with the server's connection, so that the test can go on.
    server.Stop();
    const bool ok = result.get();
    EXPECT_TRUE(returned) << "the request outlived its bound";
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(status, c.Status);
    EXPECT_EQ(body, c.Body);

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), c.Listening ? 1u : 0u);
    if (requests.empty()) return;
    EXPECT_EQ(requests[0].rfind("GET " + Query_Path + " HTTP/1.0\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find(std::string("\r\nAccept: ") + Http_Accept + "\r\n"), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[0].find(std::string("\r\nUser-Agent: ") + Http_User_Agent + "\r\n"), std::string::npos)
        << requests[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, Http_Get_Test, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
