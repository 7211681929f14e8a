/*
 * Tests how a client session begins: cleaning and storing the player name, mixing the client id,
 * and opening the session over a UDP socket. The steps depend on each other, since the id needs
 * the socket's port and the fallback name needs the id, so a port that cannot be read must stop
 * everything after it. Names are checked through a settings folder on disk, and connections
 * against a loopback server. One test breaks a live socket from outside, which takes different
 * code on Windows and elsewhere.
 */
#include "network/client_session.hpp"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "loopback.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar::network;
namespace fs = std::filesystem;

TEST(PlayerName, SanitizeKeepsLettersDigitsSpaceDashUnderscore) {
    struct Case {
        const char* text;
        const char* name;
    };
    // Characters are filtered first, then the text is cut to 24, then trimmed, and an empty result
    // becomes "Racer". The alphabet case therefore ends at x, the 24th letter. Dropped characters
    // leave no gap: a newline or tab vanishes and does not turn into a space.
    const Case cases[] = {
        {"  Ana_B-12!!  ", "Ana_B-12"},
        {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
        {"!?.,;:", "Racer"},
        {"", "Racer"},
        {"   ", "Racer"},
        {"Zo\xC3\xA9 Kart", "Zo Kart"},              // an accented e is dropped
        {"line\nbreak\ttab", "linebreaktab"},
        {"                        Late", "Racer"},  // 24 spaces kept, then trimmed away
        {"Ab" "\xF0\x9F\x8F\x81" "Cd", "AbCd"},      // a flag emoji
        {"\xFF\xFE" "Bad", "Bad"},                   // stray bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sanitize_player_name(c.text), c.name);
    }
}

std::string read_name_file(const fs::path& folder) {
    return support::read_text_file(folder / PLAYER_NAME_FILE).value_or("<missing>");
}

TEST(PlayerName, ReadFromTheSettingsFolderAndWrittenBack) {
    const std::uint64_t id = 0x0123456789ABCDEFull;
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file
        std::string expected;
    };
    // There are two fallbacks. A readable file with nothing usable in it gives plain "Racer". A
    // missing file, or one that is not UTF-8, gives "Racer-" and the low 32 bits of the id in hex:
    // 0x0123456789ABCDEF ends in 89ABCDEF.
    const Case cases[] = {
        {"cleaned", std::string("  Ana_B-12!!  "), "Ana_B-12"},
        {"punctuation only", std::string("!!!"), "Racer"},
        {"missing", std::nullopt, "Racer-89ABCDEF"},
        {"not UTF-8", std::string("Ana\xC3"), "Racer-89ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        const fs::path folder = dir.path() / "settings";
        // With no file the folder is not created either, so the "missing" case also requires
        // load_player_name to create it.
        if (c.file) {
            fs::create_directories(folder);
            dir.write("settings/player-name.txt",
                      std::span(reinterpret_cast<const std::uint8_t*>(c.file->data()), c.file->size()));
        }
        EXPECT_EQ(load_player_name(folder, id), c.expected);
        // The name in use is stored again in every case, so the next start reads the cleaned or
        // generated name and not the old text.
        EXPECT_EQ(read_name_file(folder), c.expected);
    }
    {
        SCOPED_TRACE("unreadable and unwritable");
        support::TempDir dir;
        fs::create_directories(dir.path() / PLAYER_NAME_FILE);  // a folder where the file should be
        // A name that can be neither read nor saved is not an error; the caller still gets one.
        // The low half of the id, 1, is padded to eight digits.
        EXPECT_EQ(load_player_name(dir.path(), 0xFFFFFFFF00000001ull), "Racer-00000001");
    }
}

TEST(ClientId, MixesTimeProcessAndPort) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    struct Case {
        const char* name;
        system_clock::time_point now;
        std::uint32_t pid;
        std::uint16_t port;
        std::uint64_t id;
    };
    // The id is the time in nanoseconds since the epoch, XORed with the process id shifted up 32
    // bits and with the port in the low bits. A clock before the epoch counts as time 0, which
    // leaves process 7 and port 9 as 0x0000000700000009.
    const Case cases[] = {
        {"epoch", epoch, 0, 0, 0},
        {"time only", epoch + seconds(2) + nanoseconds(5), 0, 0, 2'000'000'005ull},
        {"all three", epoch + seconds(1), 0x1234, 0x5678, 1'000'000'000ull ^ 0x0000123400000000ull ^ 0x5678},
        {"before the epoch counts as 0", epoch - seconds(10), 7, 9, 0x0000000700000009ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make_client_id(c.now, c.pid, c.port), c.id);
    }
}

TEST(ConnectToServer, OpensASessionThatConnectsWhenUpdated) {
    loopback::Rig rig;
    support::TempDir dir;
    auto session = connect_to_server(rig.address(), "MARIO", dir.path());
    ASSERT_TRUE(session.ok()) << session.error().short_form();
    // Nothing has been exchanged yet: the handshake runs as the client updates.
    EXPECT_TRUE(session->transport.is_connecting());
    EXPECT_EQ(session->car, "MARIO");
    EXPECT_TRUE(session->name.starts_with("Racer-")) << session->name;
    // Six characters of "Racer-" plus eight hex digits. The digits vary with time, process and
    // port, so only the shape is checked.
    EXPECT_EQ(session->name.size(), 14u);
    EXPECT_EQ(read_name_file(dir.path()), session->name);
    EXPECT_FALSE(session->room || session->resume || session->slot || session->lobby || session->config ||
                 session->pending_snapshot);
    EXPECT_TRUE(session->events.empty() && session->pending_inputs.empty() && session->remote_targets.empty() &&
                session->boxes.empty());
    EXPECT_TRUE(std::holds_alternative<lap_rule::TrackDefault>(session->laps));
    EXPECT_EQ(session->ai_difficulty, AiDifficulty::Normal);
    EXPECT_EQ(session->star_mask, 0);
    EXPECT_EQ(session->last_round, 0u);
    EXPECT_EQ(session->input_seq, 0u);
    EXPECT_EQ(session->local_side, 0.0f);
    EXPECT_EQ(session->smoothing_time, 0.0f);
    EXPECT_FALSE(session->ready_sent || session->started || session->item_latch);

    ClientTransport& client = session->transport;
    // Waits for both ends, since the client and the server may each see the connection complete at
    // a different step.
    ASSERT_TRUE(rig.pump_until([&] { return client.is_connected() && !rig.server().connections().empty(); },
                               {&client}));
}

TEST(ConnectToServer, RefusesIpv6Servers) {
    support::TempDir dir;
    const auto session = connect_to_server({*parse_ip_address("::1"), 5000}, "MARIO", dir.path());
    ASSERT_FALSE(session.ok());
    // The brackets keep the colons of the address apart from the one before the port.
    EXPECT_EQ(session.error().short_form(), "connecting to [::1]:5000: IPv6 is not supported; use an IPv4 address");
}

// The UDP socket bound to `port`, if `s` is it.
template <class Socket>
bool is_udp_socket_on(Socket s, std::uint16_t port) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    int type = 0;
    socklen_t type_size = sizeof type;
    // Asking for the name fails on a handle that is not a socket, so callers can try arbitrary
    // numbers. The type is checked as well, because a TCP socket may be bound to the same port
    // number.
    return ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) == 0 && bound.sin_family == AF_INET &&
           ntohs(bound.sin_port) == port &&
           ::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &type_size) == 0 &&
           type == SOCK_DGRAM;
}

#ifdef _WIN32
constexpr int not_a_socket = WSAENOTSOCK;

// Closes the UDP socket bound to `port` behind its owner's back, so that
// asking the socket anything fails as for a socket the system has lost.
// Socket handles are small multiples of four.
bool lose_socket(std::uint16_t port) {
    for (std::uintptr_t handle = 4; handle < 0x10000; handle += 4) {
        const auto s = static_cast<SOCKET>(handle);
        if (is_udp_socket_on(s, port)) return ::closesocket(s) == 0;
    }
    return false;
}
#else
constexpr int not_a_socket = ENOTSOCK;

// Puts /dev/null where the UDP socket bound to `port` was, so that asking
// the socket anything fails as for a socket the system has lost.
bool lose_socket(std::uint16_t port) {
    const int null = ::open("/dev/null", O_RDWR);
    bool replaced = false;
    for (int fd = 0; fd < 4096 && null >= 0 && !replaced; ++fd) {
        // dup2 closes the socket and puts /dev/null under the same number in one step. The
        // transport thus keeps a valid descriptor, and no later open can be given that number by
        // chance.
        if (is_udp_socket_on(fd, port)) replaced = ::dup2(null, fd) == fd;
    }
    // Only the extra descriptor is closed; the duplicate keeps /dev/null open in the socket's
    // place.
    if (null >= 0) ::close(null);
    return replaced;
}
#endif

// The client id needs the socket's port: a socket that cannot tell it ends
// the attempt with the system's error, before anything is sent or written.
TEST(ConnectToServer, ASocketThatCannotTellItsPortFails) {
    loopback::Rig rig;
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken socket" : "sound socket");
        support::TempDir dir;
        auto transport = ClientTransport::bind();
        ASSERT_TRUE(transport.ok());
        // Read while the socket still works, because lose_socket finds it by this port.
        const std::uint16_t port = transport->local_address().port;
        ASSERT_NE(port, 0);
        if (broken) {
            ASSERT_TRUE(lose_socket(port));
        }
        const auto read = transport->local_port();
        // The sound round shows that the call normally succeeds, so the failure in the other round
        // comes from the lost socket alone.
        ASSERT_EQ(read.ok(), !broken);
        if (!broken) {
            EXPECT_EQ(*read, port);
        }

        auto session = start_client_session(std::move(*transport), rig.address(), "MARIO", dir.path());
        if (!broken) {
            ASSERT_TRUE(session.ok()) << session.error().short_form();
            EXPECT_TRUE(session->transport.is_connecting());
            continue;
        }
        ASSERT_FALSE(session.ok());
        const std::vector<std::string> chain = session.error().chain();
        // The chain is the context followed by the system's error. Only the ending with the error
        // number is compared, as the wording before it depends on the system.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "reading the local port of the UDP socket");
        EXPECT_TRUE(chain[1].ends_with(fmt::format("(os error {})", not_a_socket))) << chain[1];
        // The name is stored only after the id is known, so an attempt that fails here must leave
        // the folder without a name file.
        EXPECT_FALSE(fs::exists(dir.path() / PLAYER_NAME_FILE));
    }
}

}  // namespace
