/*
 * Runs the body of the connect thread on a real thread and checks the outcome it posts to a
 * channel: a session that can connect, or a failure text of one line. connect_on_thread() owns the
 * channel, the wait and the join for most tests; the last one starts the thread itself because the
 * receiver has to be gone first. Settings live in a temporary folder, so the player name file
 * belongs to the test.
 */
#include "network/connect_thread.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar::network;
using namespace std::chrono_literals;

// An empty player_name makes the thread take the name from player-name.txt in the settings folder.
ConnectRequest request(std::string address, std::optional<std::string> player_name, const std::filesystem::path& folder) {
    ConnectRequest r;
    r.address = std::move(address);
    r.car = "LUIGI";
    r.player_name = std::move(player_name);
    r.settings_folder = folder;
    return r;
}

// Runs the thread body on a thread of its own and waits for its one outcome.
ConnectOutcome connect_on_thread(ConnectRequest request) {
    auto [tx, rx] = base::channel<ConnectOutcome>();
    // The sending end moves into the thread and dies with it, which is what later lets the
    // receiver see Closed.
    std::thread worker(run_connect_thread, std::move(tx), std::move(request));
    auto outcome = rx.recv_for(loopback::patience);
    // Must come before the early return: destroying a std::thread that is still joinable ends the
    // whole program.
    worker.join();
    // A timeout is turned into a failure value, so callers report it through their usual check of
    // the variant.
    if (!outcome.ok()) return ConnectFailure{"no outcome"};
    // Exactly one message: the thread has ended and its sending end is gone.
    EXPECT_EQ(rx.try_recv().error, base::RecvError::Closed);
    return std::move(*outcome.value);
}

TEST(ConnectThread, HandsBackASessionThatConnects) {
    loopback::Rig rig;
    support::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> player_name;
    };
    const Case cases[] = {{"name from the file", std::nullopt}, {"name given", std::string("Resumed Racer")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file_name = "Kart_Fan";
        dir.write("player-name.txt", std::span(reinterpret_cast<const std::uint8_t*>(file_name.data()), file_name.size()));
        // The spaces around the address are deliberate; they must be trimmed before it is parsed.
        ConnectOutcome outcome =
            connect_on_thread(request(fmt::format(" 127.0.0.1:{} ", rig.address().port), c.player_name, dir.path()));
        // The streamed text is evaluated only when the assertion fails, and then the variant does
        // hold a ConnectFailure.
        ASSERT_TRUE(std::holds_alternative<ClientSession>(outcome)) << std::get<ConnectFailure>(outcome).text;
        ClientSession& session = std::get<ClientSession>(outcome);
        EXPECT_EQ(session.car, "LUIGI");
        EXPECT_EQ(session.name, c.player_name.value_or(file_name));
        // The file keeps the name read from it, whatever name the session uses.
        EXPECT_EQ(support::read_text_file(dir.path() / "player-name.txt"), file_name);
        ClientTransport& client = session.transport;
        // The rig was not pumped while the thread ran, so the handshake is completed here by
        // driving both ends.
        ASSERT_TRUE(rig.pump_until([&] { return client.is_connected(); }, {&client}));
    }
}

TEST(ConnectThread, ReportsFailuresInOneLine) {
    support::TempDir dir;
    struct Case {
        const char* address;
        std::string text;  // the failure text, or its beginning when it ends with the system's words
        bool prefix;
    };
    // The `.invalid` domain is reserved and never resolves, but the system's wording varies, so
    // only the beginning is compared. A bare ::1 is reported with brackets and the default port
    // 5000.
    const Case cases[] = {
        {"   ", "Could not connect: enter a server hostname or IP address", false},
        {"localhost:port", "Could not connect: looking up localhost:port: invalid port value", false},
        {"no-such-host.invalid", "Could not connect: looking up no-such-host.invalid: ", true},
        {"[::1]:5000", "Could not connect: connecting to [::1]:5000: IPv6 is not supported; use an IPv4 address",
         false},
        {"::1", "Could not connect: connecting to [::1]:5000: IPv6 is not supported; use an IPv4 address", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ConnectOutcome outcome = connect_on_thread(request(c.address, std::nullopt, dir.path()));
        ASSERT_TRUE(std::holds_alternative<ConnectFailure>(outcome));
        const std::string& text = std::get<ConnectFailure>(outcome).text;
        if (c.prefix) {
            EXPECT_TRUE(text.starts_with(c.text)) << text;
            // Something must follow the prefix, namely the system's reason.
            EXPECT_GT(text.size(), c.text.size());
        } else {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

TEST(ConnectThread, EndsQuietlyWhenNobodyWaits) {
    loopback::Rig rig;
    support::TempDir dir;
    // The receiver is moved into a variable of an inner block and destroyed there, before the
    // thread starts.
    auto [tx, rx] = base::channel<ConnectOutcome>();
    { auto gone = std::move(rx); }
    // The outcome has nowhere to go; the thread drops it and ends.
    std::thread worker(run_connect_thread, std::move(tx), request(rig.address().text(), std::nullopt, dir.path()));
    worker.join();
    // Getting past the join is the whole check; a thread that blocked or threw would not let the
    // test arrive here.
    SUCCEED();
}

}  // namespace
