/*
 * Decides which update hosts may be contacted and which response bodies are accepted. A transport
 * calls check_update_host before it opens anything, gives the response status to
 * BodyRules::check_status, and then passes each chunk's size to accept_chunk. The status check has
 * to come first because it sets the deadline that accept_chunk compares against.
 */
#include "update/https_get.hpp"

#include "base/parse.hpp"

#ifndef DUNEVAR_UPDATE_HOST
#error "DUNEVAR_UPDATE_HOST must name the update host (set by the build)"
#endif

namespace dunevar::update {
namespace {

bool is_loopback(std::string_view host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    // Dotted IPv4 in 127.0.0.0/8.
    int parts = 0;
    std::uint32_t first = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        const auto value = base::parse_u32(part);
        if (!value || *value > 255) return false;
        if (parts == 0) first = *value;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

UpdateHost default_update_host() { return UpdateHost{"https", DUNEVAR_UPDATE_HOST, 443}; }

base::Status check_update_host(const UpdateHost& host) {
    if (host.scheme == "https") return base::ok();
    if (host.scheme == "http") {
        if (is_loopback(host.host)) return base::ok();
        return base::fail("plain HTTP is refused for the update host {}", host.host);
    }
    return base::fail("unsupported update host scheme {}", host.scheme);
}

base::Status BodyRules::check_status(std::uint32_t status) {
    if (status != 200) return base::fail("update server returned HTTP {}", status);
    deadline_ = std::chrono::steady_clock::now() + body_time_;
    return base::ok();
}

base::Status BodyRules::accept_chunk(std::size_t bytes) {
    total_ += bytes;
    // total_ sums the chunks so far: with a limit of 100, chunks of 60 and 40 pass and one more
    // byte fails.
    if (total_ > limit_) return base::fail("update download exceeded its declared size");
    // The clock is read only when a chunk arrives, so a server that falls silent has to be caught
    // by the transport's receive limit.
    if (std::chrono::steady_clock::now() >= deadline_) return base::fail("update download timed out");
    return base::ok();
}

}  // namespace dunevar::update
