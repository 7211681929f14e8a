/*
 * Serves fixed HTTP answers on a loopback port from one background thread. The constructor binds
 * the port and starts the thread, which polls the listener and handles one client from accept to
 * close before it takes the next. Tests register answers and read the recorded request heads while
 * that thread runs, so the mutex guards both containers. The destructor raises a stop flag, which
 * the polling loops reread between short waits, and joins the thread before the listener is
 * closed.
 */
#include "http_server.hpp"

#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

namespace update_test {
namespace {

constexpr int tick_ms = 20;

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using socklen_t = int;
constexpr int send_flags = 0;
int poll(pollfd* p, unsigned long n, int ms) { return WSAPoll(p, n, ms); }
void close_socket(Socket s) { closesocket(s); }
Socket accept_client(Socket listener) { return accept(listener, nullptr, nullptr); }
bool valid(Socket s) { return s != INVALID_SOCKET; }
Socket open_listener() {
    // The static initializer runs WSAStartup once per process, however many servers are created,
    // and remembers whether it worked.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return INVALID_SOCKET;
    return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}
#else
// Without this flag, writing to a client that has hung up would raise SIGPIPE and end the test
// process; with it, send just fails.
constexpr int send_flags = MSG_NOSIGNAL;
void close_socket(Socket s) { ::close(s); }
Socket accept_client(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
bool valid(Socket s) { return s >= 0; }
Socket open_listener() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// One send may take only part of the data, so the accepted prefix is dropped and the rest is tried
// again. Empty data counts as sent.
bool send_all(Socket fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::send(fd, data.data(), static_cast<int>(data.size()), send_flags);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

HttpServer::HttpServer() {
    listener_ = open_listener();
    if (!valid(listener_)) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so servers do not collide; getsockname then reads
    // back the number that was chosen.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("bind");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
    // The flag has to be set before the join, since run() ends only when it sees it.
    stop_ = true;
    thread_.join();
    close_socket(listener_);
}

void HttpServer::answer(const std::string& path, HttpAnswer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HttpServer::request_paths() const {
    std::vector<std::string> out;
    // requests() returns a copy, so the parsing runs without the lock. In "GET /a HTTP/1.1" the
    // blanks are at 3 and 6, which gives substr(4, 2), "/a".
    for (const std::string& r : requests()) {
        const std::size_t a = r.find(' ');
        const std::size_t b = r.find(' ', a + 1);
        out.push_back(r.substr(a + 1, b - a - 1));
    }
    return out;
}

void HttpServer::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, tick_ms) <= 0) continue;
        const Socket client = accept_client(listener_);
        if (!valid(client)) continue;
        serve(client);
        close_socket(client);
    }
}

void HttpServer::serve(Socket client) {
    std::string head;
    char buf[4096];
    // A client that sends no request head (a TLS handshake, say) is dropped
    // after a while, as any server would.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stop_ || std::chrono::steady_clock::now() > give_up) return;
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, tick_ms) <= 0) continue;
        const auto n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    head.resize(head.find("\r\n\r\n"));
    HttpAnswer a{404, "missing", {}};
    {
        // The answer is copied out under the lock, so a slow or stalled send does not block a test
        // that calls answer() or requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        const std::size_t s = head.find(' ');
        const std::string path = head.substr(s + 1, head.find(' ', s + 1) - s - 1);
        if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
    }
    std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n", a.status,
                                  reason(a.status), a.body.size());
    for (const auto& [k, v] : a.headers) out += fmt::format("{}: {}\r\n", k, v);
    out += "\r\n";
    // Content-Length still announces the whole body: with 10 bytes and stall_after 4, the client
    // gets 4 and waits for 6 more. The default npos is never below the size, so the body goes out
    // whole.
    const bool stall = a.stall_after < a.body.size();
    out += stall ? a.body.substr(0, a.stall_after) : a.body;
    if (!send_all(client, out) || !stall) return;
    // Silent until the client gives up or the test ends.
    while (!stop_) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, tick_ms) > 0 && ::recv(client, buf, sizeof buf, 0) <= 0) return;
    }
}

}  // namespace update_test
