// The update transfer on WinHTTP: synchronous session with the system's
// automatic proxy, TLS, redirects disabled.

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/wide_text.hpp"
#include "update/https_get.hpp"

namespace dunevar::update {
namespace {

// The pointer borrows the vector's storage, so the vector has to outlive each use. The cast fits
// because wchar_t is 16 bits wide on Windows.
const wchar_t* wide(const std::vector<char16_t>& units) { return reinterpret_cast<const wchar_t*>(units.data()); }

// The system keeps one last error per thread and a later call may replace it, so the check is
// wrapped directly around the call it belongs to.
base::Status check_winhttp(BOOL ok, std::string_view step) {
    if (ok) return base::ok();
    return platform::last_os_error().wrap(std::string(step));
}

// The same check for calls that report failure with a null handle. The result is a bare handle
// that the caller must store in a Handle to have it closed.
base::Result<HINTERNET> require_winhttp_handle(HINTERNET handle, std::string_view step) {
    if (handle) return handle;
    return platform::last_os_error().wrap(std::string(step));
}

// Closes its handle at the end of the scope. A null handle is skipped, so an early return may
// leave the later ones unopened. Do not copy a Handle that is set: both copies would close it.
struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

}  // namespace

base::Status https_get(const UpdateHost& host, std::string_view path, std::uint64_t limit,
                       const TransferLimits& limits, const ChunkSink& sink) {
    TRY_STATUS(check_update_host(host));
    const std::vector<char16_t> agent = platform::to_wide_nul(update_user_agent);
    const std::vector<char16_t> server = platform::to_wide_nul(host.host);
    const std::vector<char16_t> verb = platform::to_wide_nul("GET");
    const std::vector<char16_t> object = platform::to_wide_nul(path);

    // Declared in this order so that they close request first, session last.
    Handle session, connection, request;
    TRY_ASSIGN(session.h, require_winhttp_handle(WinHttpOpen(wide(agent), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
                                                 "opening HTTPS session"));
    // Set on the session before the request is created, because handles opened from it take over
    // its timeouts. The receive limit applies to a single wait, while BodyRules bounds the body as
    // a whole.
    TRY_STATUS(check_winhttp(WinHttpSetTimeouts(session.h, static_cast<int>(limits.resolve.count()),
                                                static_cast<int>(limits.connect.count()),
                                                static_cast<int>(limits.send.count()),
                                                static_cast<int>(limits.receive.count())),
                             "setting update timeouts"));
    // This only records the server and port; network traffic starts with WinHttpSendRequest.
    TRY_ASSIGN(connection.h, require_winhttp_handle(WinHttpConnect(session.h, wide(server), host.port, 0),
                                                    "connecting to " + host.host));
    // check_update_host has already refused other schemes, so 0 is reached only for plain HTTP to
    // a loopback host.
    const DWORD secure = host.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    TRY_ASSIGN(request.h, require_winhttp_handle(WinHttpOpenRequest(connection.h, wide(verb), wide(object), nullptr,
                                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                                    secure),
                                                 "opening update request"));
    // Has to be set before sending. A redirect then comes back as an ordinary answer, and a 302
    // ends as "update server returned HTTP 302".
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    TRY_STATUS(check_winhttp(WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                                              sizeof no_redirects),
                             "disabling update redirects"));
    // A length of -1 lets WinHTTP measure the zero-terminated header text itself. The zeros after
    // it say that the request has no body.
    TRY_STATUS(check_winhttp(WinHttpSendRequest(request.h, L"Cache-Control: no-cache\r\n", static_cast<DWORD>(-1),
                                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
                             "sending update request"));
    TRY_STATUS(check_winhttp(WinHttpReceiveResponse(request.h, nullptr), "receiving update response"));
    DWORD status = 0;
    // The call takes the buffer size in bytes through this variable and writes the used size back.
    // The number flag makes it store a DWORD instead of text.
    DWORD status_size = sizeof status;
    TRY_STATUS(check_winhttp(WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                                                 WINHTTP_NO_HEADER_INDEX),
                             "reading update HTTP status"));

    BodyRules rules(limit, limits.body);
    // Comes before the first read, so the body of an error page never reaches the sink and the
    // deadline covers the whole read loop.
    TRY_STATUS(rules.check_status(status));
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        DWORD got = 0;
        TRY_STATUS(check_winhttp(WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got),
                                 "downloading update"));
        // A successful read of zero bytes marks the end of the body.
        if (got == 0) break;
        TRY_STATUS(rules.accept_chunk(got));
        // Only the first got bytes are valid, and the next read overwrites them, so a sink that
        // needs the data later has to copy it.
        TRY_STATUS(sink(std::span<const std::uint8_t>(buffer.data(), got)));
    }
    return base::ok();
}

}  // namespace dunevar::update
