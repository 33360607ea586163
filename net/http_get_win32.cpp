#include "http_get.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct TClose_Internet {
    void operator()(void* Handle) const { WinHttpCloseHandle(Handle); }
};
using TInternet = std::unique_ptr<void, TClose_Internet>;

std::wstring widen(const std::string& Text) {
    if (Text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), wide.data(), n);
    return wide;
}

// What the asking thread and the request's own thread share. Rather than end a blocked WinHTTP
// call by closing its handle from the asking thread, which risks a handle value being reused
// before the request's next call, the request keeps its handles to itself on a thread of its own;
// an asker that stops waiting only says so, and the request ends within its own time-outs.
struct TExchange {
    std::mutex Lock;
    std::condition_variable Changed;
    std::atomic<bool> Abandoned{false};
    long Status = 0;   // as soon as the answer's head has come
    bool Done = false; // Ok and Body are the request's result once Done is set
    bool Ok = false;
    std::string Body;
};

bool fetch(const std::wstring& Url, int Timeout_Ms, TExchange& X, std::string& Body) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(Url.c_str(), 0, 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    const TInternet session(WinHttpOpen(widen(Http_User_Agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    const TInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return false;
    const TInternet request(WinHttpOpenRequest(
        connection.get(), L"GET", path.c_str(), L"HTTP/1.0", WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return false;
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects)))
        return false;
    if (!WinHttpSetTimeouts(request.get(), Timeout_Ms, Timeout_Ms, Timeout_Ms, Timeout_Ms)) return false;
    const std::wstring accept = L"Accept: " + widen(Http_Accept);
    if (!WinHttpSendRequest(request.get(), accept.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0))
        return false;
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return false;
    DWORD code = 0;
    DWORD size = sizeof(code);
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    {
        const std::lock_guard<std::mutex> lock(X.Lock);
        X.Status = static_cast<long>(code);
    }
    // Only the server's own answer is a version: the body of a redirect, of "no content" or of a
    // page served on another's behalf is about something else.
    if (code != 200) return false;
    char buffer[8192];
    while (Body.size() < Http_Max_Body_Bytes) {
        if (X.Abandoned.load()) return false;
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), buffer, sizeof(buffer), &got)) return false;
        if (got == 0) return true;
        Body.append(buffer, std::min<std::size_t>(got, Http_Max_Body_Bytes - Body.size()));
    }
    return true;
}

} // namespace

bool Http_Get(const std::string& Url, long Timeout_Ms, const std::atomic<bool>& Cancel, std::string& Body,
              long& Status) {
    Body.clear();
    Status = 0;
    const int timeout = static_cast<int>(std::clamp<long>(Timeout_Ms, 1, INT_MAX));
    auto exchange = std::make_shared<TExchange>();
    // The request's calls end within their own time-outs after an asker has stopped waiting; the
    // thread then closes its handles and ends.
    std::thread([exchange, url = widen(Url), timeout] {
        std::string body;
        const bool ok = fetch(url, timeout, *exchange, body);
        const std::lock_guard<std::mutex> lock(exchange->Lock);
        exchange->Ok = ok;
        exchange->Body = std::move(body);
        exchange->Done = true;
        exchange->Changed.notify_all();
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::unique_lock<std::mutex> lock(exchange->Lock);
    // Cancel is a plain flag, so the wait looks at it every few milliseconds.
    while (!exchange->Done && !Cancel.load() && std::chrono::steady_clock::now() < deadline)
        exchange->Changed.wait_for(lock, std::chrono::milliseconds(10));
    if (!exchange->Done) {
        exchange->Abandoned = true;
        Status = exchange->Status;
        return false;
    }
    Status = exchange->Status;
    if (!exchange->Ok) return false;
    Body = std::move(exchange->Body);
    return true;
}
