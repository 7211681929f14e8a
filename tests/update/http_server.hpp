#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download tests: one
// connection at a time, fixed answers per request path, and answers that
// stall part-way through the body.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "update/https_get.hpp"

namespace update_test {

// A socket: a descriptor on POSIX, a Winsock handle on Windows.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
    std::size_t stall_after = std::string::npos;  // body bytes sent before the server goes silent
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void answer(const std::string& path, HttpAnswer a);
    void answer(const std::string& path, std::string body) { answer(path, HttpAnswer{200, std::move(body), {}}); }

    dunevar::update::UpdateHost host() const { return {"http", "127.0.0.1", port_}; }
    // The request heads received so far, in order.
    std::vector<std::string> requests() const;
    std::vector<std::string> request_paths() const;

private:
    void run();
    void serve(Socket client);

    Socket listener_{};
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, HttpAnswer> answers_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace update_test
