// The update transfer on libcurl. Certificate and host-name verification are
// always on; redirects are never followed; only the host's own scheme is
// allowed.

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "update/https_get.hpp"

namespace dunevar::update {
namespace {

constexpr long read_buffer = 65536;

// State that https_get shares with the two callbacks. curl holds this object's address as a plain
// pointer, so it must neither move nor die while the transfer runs.
struct Transfer {
    Transfer(BodyRules r, const ChunkSink* s, CURL* e) : rules(r), sink(s), easy(e) {}
    BodyRules rules;
    const ChunkSink* sink;
    CURL* easy;
    bool headers_done = false;
    // Set at construction, so the idle time also covers the phase before the first header line.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    std::optional<base::Error> failure;  // our own reason for stopping
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.last_activity = std::chrono::steady_clock::now();
    // curl passes one header line per call, and a line holding nothing but its line end closes the
    // head. Once headers_done is set, a further blank line, such as the one after trailers, must
    // not restart the body deadline.
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (!blank || t.headers_done) return n;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // an interim answer; the real one follows
    t.headers_done = true;
    if (auto s = t.rules.check_status(static_cast<std::uint32_t>(code)); !s.ok()) {
        t.failure = s.take_error();
        // A return value other than n makes curl abort, and n is 1 or 2 here. The reason is kept
        // in failure, because curl itself would report only a write error.
        return 0;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // For an empty chunk 0 equals the count, so curl takes this as success and not as an abort.
    if (n == 0) return 0;
    t.last_activity = std::chrono::steady_clock::now();
    // The rules run before the sink, so a chunk that is over the limit or late is not handed on.
    if (auto s = t.rules.accept_chunk(n); !s.ok()) {
        t.failure = s.take_error();
        return 0;
    }
    if (auto s = (*t.sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), n)); !s.ok()) {
        t.failure = s.take_error();
        return 0;
    }
    return n;
}

// Prefers the text curl left in the error buffer and falls back to the general text for the code
// when detail is null or empty.
base::Error curl_error(CURLcode code, const char* detail) {
    const char* text = detail && detail[0] ? detail : curl_easy_strerror(code);
    return base::fail("{} (curl error {})", text, static_cast<int>(code));
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// "::1" becomes "[::1]", because its colons would otherwise run into the port that follows. A host
// already in brackets, or one without a colon, is returned unchanged.
std::string host_in_url(const std::string& host) {
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

}  // namespace

base::Status https_get(const UpdateHost& host, std::string_view path, std::uint64_t limit,
                       const TransferLimits& limits, const ChunkSink& sink) {
    TRY_STATUS(check_update_host(host));
    static std::once_flag global_init;
    static CURLcode global_code = CURLE_OK;
    // Global initialisation runs once per process, even with several threads here at the same
    // time. Its result is kept, so after a failure each later call fails too instead of trying
    // again.
    std::call_once(global_init, [] { global_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_code != CURLE_OK) return curl_error(global_code, nullptr).wrap("opening HTTPS session");

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return curl_error(CURLE_FAILED_INIT, nullptr).wrap("opening HTTPS session");
    CURL* e = easy.get();

    Transfer t(BodyRules(limit, limits.body), &sink, e);
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    const std::string url = host.scheme + "://" + host_in_url(host.host) + ":" + std::to_string(host.port) + std::string(path);

    bool set_ok = true;
    // The first option that fails clears set_ok and the remaining ones are skipped, so one test
    // after the list covers them all. curl_easy_setopt is variadic and converts nothing, so number
    // options need a real long, hence the L suffixes and casts.
    auto set = [&](CURLoption option, auto value) { set_ok = set_ok && curl_easy_setopt(e, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, host.scheme.c_str());
    set(CURLOPT_REDIR_PROTOCOLS_STR, host.scheme.c_str());
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    // Through a proxy, the tunnel's own answer must not pass for the server's.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_USERAGENT, std::string(update_user_agent).c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((limits.resolve + limits.connect).count()));
    set(CURLOPT_BUFFERSIZE, read_buffer);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_ERRORBUFFER, detail);
    // A test server on this machine is reached directly, never through a proxy.
    if (host.scheme == "http") set(CURLOPT_NOPROXY, host.host.c_str());
    if (!set_ok || !headers) return curl_error(CURLE_FAILED_INIT, nullptr).wrap("opening update request");

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return curl_error(CURLE_FAILED_INIT, nullptr).wrap("opening update request");

    // Drive the transfer ourselves so that a silent server is noticed after
    // the receive limit, to the millisecond.
    bool stalled = false;
    // Starts at 1 so that the loop makes at least one pass.
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        // failure is tested here as well, so a refusal by a callback ends the loop without another
        // wait.
        if (!running || t.failure) break;
        const auto idle = std::chrono::steady_clock::now() - t.last_activity;
        if (idle >= limits.receive) {
            stalled = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits.receive - idle);
        // The cast to milliseconds rounds down, so 1 is added: with 0.4 ms left the wait is 1 ms,
        // where 0 would make the loop spin. With 50 ms left it is 51 ms, which wakes just past the
        // limit. Longer waits are cut to 100 ms, and curl_multi_poll returns earlier when there is
        // traffic.
        const int wait_ms = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 100));
        curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    }

    CURLcode result = CURLE_OK;
    int left_in_queue = 0;
    // curl_multi_perform reports only on the engine; the outcome of the transfer itself arrives as
    // a message in this queue. After a stall there is no such message and result stays CURLE_OK,
    // which is why stalled is tested separately below.
    while (CURLMsg* m = curl_multi_info_read(multi.get(), &left_in_queue))
        if (m->msg == CURLMSG_DONE && m->easy_handle == e) result = m->data.result;
    // Zero means that no request went out, so the failure happened while resolving, connecting or
    // in the TLS handshake.
    long request_size = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &request_size);
    curl_multi_remove_handle(multi.get(), e);

    // Our own reason goes first, since result then holds only curl's report of the aborted
    // callback.
    if (t.failure) return std::move(*t.failure);
    // Name the step the way the Windows transport does: the connection and
    // the request belong to sending, the answer's head to receiving.
    const char* step = request_size == 0 ? "sending update request"
                       : !t.headers_done  ? "receiving update response"
                                          : "downloading update";
    if (stalled) return curl_error(CURLE_OPERATION_TIMEDOUT, nullptr).wrap(step);
    // A stall and a callback failure have already returned, so running can be non-zero here only
    // because curl_multi_perform failed.
    if (running) return curl_error(CURLE_FAILED_INIT, "the transfer engine failed").wrap(step);
    if (result != CURLE_OK) return curl_error(result, detail).wrap(step);
    // When no closing blank line reached on_header, the status has not been checked yet. Without
    // this step such an answer would count as a success whatever its code.
    if (!t.headers_done) {
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        TRY_STATUS(t.rules.check_status(static_cast<std::uint32_t>(code)));
    }
    return base::ok();
}

}  // namespace dunevar::update
