#include "http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

// libcurl's global set-up must not race with a transfer: done while the program starts, before
// any thread of its own.
const bool Curl_Ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

struct TTransfer {
    std::string* Body;
    const std::atomic<bool>* Cancel;
    bool Cut = false;
};

size_t write_body(char* Data, size_t Size, size_t Count, void* User) {
    auto* t = static_cast<TTransfer*>(User);
    const size_t n = Size * Count;
    const size_t room = Http_Max_Body_Bytes - t->Body->size();
    t->Body->append(Data, std::min(n, room));
    if (n <= room) return n;
    t->Cut = true;
    return 0; // stops the transfer
}

// Called about once a second even while nothing arrives, so a cancel is seen promptly.
int transfer_progress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TTransfer*>(User)->Cancel->load() ? 1 : 0;
}

} // namespace

bool Http_Get(const std::string& Url, long Timeout_Ms, const std::atomic<bool>& Cancel, std::string& Body,
              long& Status) {
    Body.clear();
    Status = 0;
    if (!Curl_Ready) return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return false;
    const std::string accept = std::string("Accept: ") + Http_Accept;
    const std::string agent = std::string("User-Agent: ") + Http_User_Agent;
    curl_slist* raw_headers = curl_slist_append(nullptr, accept.c_str());
    if (raw_headers) raw_headers = curl_slist_append(raw_headers, agent.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, &curl_slist_free_all);
    if (!headers) return false;

    TTransfer transfer{&Body, &Cancel};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Signals would reach whichever thread the program is running; time-outs must not need them.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, Timeout_Ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, transfer_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    Status = status;
    // Only the server's own answer is a version: the body of a redirect, of "no content" or of a
    // page served on another's behalf is about something else.
    const bool ok = (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.Cut)) && status == 200;
    if (!ok) Body.clear();
    return ok;
}
