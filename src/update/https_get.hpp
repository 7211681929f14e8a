#pragma once
// One GET request to the update host, with the updater's fixed transfer
// rules: TLS with verification, no redirects, status 200 only, a body limit
// and a body deadline. libcurl on Linux, WinHTTP on Windows.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dunevar::update {

inline constexpr std::string_view update_user_agent = "DUNEVAR/0.1.0";

struct UpdateHost {
    std::string scheme = "https";  // "http" is accepted for loopback hosts only
    std::string host;
    std::uint16_t port = 443;
};

// The build's update host, HTTPS on port 443.
UpdateHost default_update_host();

struct TransferLimits {
    std::chrono::milliseconds resolve{5000};
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds send{5000};
    std::chrono::milliseconds receive{15000};  // longest wait for the next bytes
    std::chrono::milliseconds body{300000};    // from the status check to the last chunk
};

// Receives each body chunk in order; an error ends the transfer with it.
using ChunkSink = std::function<base::Status(std::span<const std::uint8_t>)>;

// Fetches `path` from `host`. Errors: "update server returned HTTP {}",
// "update download exceeded its declared size" (more than `limit` bytes),
// "update download timed out" (a chunk at or after the body deadline), and
// transport failures with the step's context ("sending update request",
// "receiving update response", "downloading update", ...).
base::Status https_get(const UpdateHost& host, std::string_view path, std::uint64_t limit,
                       const TransferLimits& limits, const ChunkSink& sink);

// Plain HTTP only to this machine: a test server, never the publisher.
base::Status check_update_host(const UpdateHost& host);

// The body rules both transports share.
class BodyRules {
public:
    BodyRules(std::uint64_t limit, std::chrono::milliseconds body_time) : limit_(limit), body_time_(body_time) {}

    // Any status but 200 fails; success starts the body deadline.
    base::Status check_status(std::uint32_t status);
    // Counts a chunk that has just arrived; it is handed on only on success.
    base::Status accept_chunk(std::size_t bytes);

private:
    std::uint64_t limit_;
    std::chrono::milliseconds body_time_;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace dunevar::update
