#pragma once
// One HTTP GET, the way the update check asks the maker's web server. Each platform's realisation
// is its own file: libcurl on Linux, WinHTTP on Windows.

#include <atomic>
#include <cstddef>
#include <string>

// The request's own headers: the server was written for the original program and answers these.
inline constexpr const char* Http_Accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char* Http_User_Agent = "Mozilla/3.0 (compatible; Indy Library)";
// A version answer is a few characters; of a longer one only the beginning is kept.
inline constexpr std::size_t Http_Max_Body_Bytes = 64 * 1024;

// One HTTP/1.0 GET of Url (http or https). True only for an answer with status 200, whose body
// (at most Http_Max_Body_Bytes of it) is then in Body. False on any failure: no connection, an
// answer other than 200 (a redirect included: it is not followed), no answer within Timeout_Ms,
// or Cancel becoming true, which ends the wait within a few tens of milliseconds. Status is the
// server's status code, 0 when no answer came.
bool Http_Get(const std::string& Url, long Timeout_Ms, const std::atomic<bool>& Cancel, std::string& Body,
              long& Status);
