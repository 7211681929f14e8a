// The `--server` mode in process: its options and their errors, the two
// lines it prints, a timed run and the checkpoint it reads and writes.

#include "network/rooms/dedicated_server.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "network/rooms/checkpoint.hpp"
#include "platform/files.hpp"
#include "server_rig.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;
namespace fs = std::filesystem;

// Runs the dedicated server inside the test process and judges it by its returned status, its
// captured output and the checkpoint file it leaves. Most tests go through serve, which passes
// command-line options and blocks until the server ends, so they give either options that fail or
// a run of zero seconds. The pacing test calls the serving loop directly, with its own pause
// function. Listening on port 0 lets the system pick a free port, which keeps runs from colliding.
struct ServerRun {
    base::Status result;
    std::string out;
};

// Standard output is captured from before the call until the result is built. Google Test allows
// one such capture at a time, so a caller must not have its own open.
ServerRun serve(std::vector<std::string> options) {
    platform::Arguments args{"dunevar", "--server"};
    args.insert(args.end(), options.begin(), options.end());
    testing::internal::CaptureStdout();
    base::Status result = rooms::run_dedicated_server(args, support::own_courses(), support::FakeCars());
    return ServerRun{std::move(result), testing::internal::GetCapturedStdout()};
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(DedicatedServer, OptionErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* error;
        bool prepared;  // the preparing line came first
    };
    // The order of checks shows in the last column. The first eight cases fail while options are
    // parsed, before anything is printed. The last five fail after the preparing line, and among
    // them is "--max-rooms -1": the room count is parsed later than the course number, though both
    // give the same digit error.
    const Case cases[] = {
        {"bind", {"--bind", "localhost:5000"}, "invalid socket address syntax", false},
        {"bind without port", {"--bind", "127.0.0.1"}, "invalid socket address syntax", false},
        {"course letters", {"--course", "x"}, "invalid digit found in string", false},
        {"course negative", {"--course", "-1"}, "invalid digit found in string", false},
        {"course empty", {"--course", ""}, "cannot parse integer from empty string", false},
        {"course huge", {"--course", "99999999999999999999"}, "number too large to fit in target type", false},
        {"speed", {"--speed", "fast"}, "invalid float literal", false},
        {"seconds empty", {"--seconds", ""}, "cannot parse float from empty string", false},
        {"slow", {"--speed", "150", "--bind", "127.0.0.1:0"}, "speed must be 200..20,000 MPH", true},
        {"course the source lacks", {"--course", "17", "--bind", "127.0.0.1:0"}, "course 17 needs the cartridge", true},
        {"zero rooms", {"--max-rooms", "0", "--bind", "127.0.0.1:0", "--course", "24"}, "max rooms must be 1..=32", true},
        {"33 rooms", {"--max-rooms", "33", "--bind", "127.0.0.1:0", "--course", "24"}, "max rooms must be 1..=32", true},
        {"minus one room", {"--max-rooms", "-1", "--bind", "127.0.0.1:0", "--course", "24"}, "invalid digit found in string", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerRun run = serve(c.options);
        ASSERT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.error().short_form(), c.error);
        EXPECT_EQ(contains(run.out, "Preparing DUNEVAR dedicated server course"), c.prepared) << run.out;
        // A refused start must never announce a listening address, whichever stage refused it.
        EXPECT_FALSE(contains(run.out, "listening")) << run.out;
    }
    // The bracketed address passes the syntax check, so the error comes from the bind step and
    // names the address as it was given. With --no-state the run leaves the default state file
    // alone.
    const ServerRun v6 = serve({"--bind", "[::1]:0", "--course", "24", "--no-state"});
    ASSERT_FALSE(v6.result.ok());
    EXPECT_EQ(v6.result.error().message(), "binding UDP [::1]:0");
}

TEST(DedicatedServer, TimedRunPrintsBothLinesAndSaves) {
    support::TempDir dir;
    const fs::path state = dir.path() / "rooms.bin";
    // A leading plus is accepted in whole numbers: "+24" is course 24 and "+5" is 5 rooms. Zero
    // seconds still lets the first tick run, because the tick at time 0 is due at once.
    const ServerRun run = serve({"--bind", "127.0.0.1:0", "--course", "+24", "--max-rooms", "+5", "--seconds", "0",
                           "--state", platform::path_text(state)});
    ASSERT_TRUE(run.result.ok()) << run.result.error().short_form();
    EXPECT_TRUE(run.out.starts_with("Preparing DUNEVAR dedicated server course 24…\n")) << run.out;
    // The system chose the port, so the text is matched only up to the colon. The leading newline
    // proves that the announcement starts a line of its own.
    EXPECT_TRUE(contains(run.out, "\nDUNEVAR server listening on UDP 127.0.0.1:")) << run.out;
    EXPECT_TRUE(contains(run.out, " | Test | 400 MPH | 5 rooms, 8 racers per room\n")) << run.out;
    EXPECT_TRUE(run.out.ends_with("Room state saved; server stopped.\n")) << run.out;

    // One tick, then the save.
    const auto cp = rooms::decode_checkpoint(*platform::read_file(state));
    // The file is decoded rather than compared by bytes, so the test depends on the room's values
    // and not on the layout.
    ASSERT_TRUE(cp.ok());
    ASSERT_EQ(cp->rooms.size(), 1u);
    EXPECT_EQ(cp->rooms[0].tick, 1u);
    EXPECT_EQ(cp->rooms[0].config.course, 24u);

    // The next start restores it.
    const ServerRun again = serve({"--bind", "127.0.0.1:0", "--course", "24", "--seconds", "0", "--state",
                             platform::path_text(state)});
    ASSERT_TRUE(again.result.ok());
    EXPECT_TRUE(contains(again.out, "Restored 1 rooms; active races wait briefly for reconnection\n")) << again.out;
    // The count continues from the restored room: 1 tick saved by the first run plus 1 from this
    // one. A room made afresh would be at 1 again.
    EXPECT_EQ(rooms::decode_checkpoint(*platform::read_file(state))->rooms[0].tick, 2u);
}

// A pause that wakes early, as coarse timers do, does not let the loop run
// ahead: half a second holds at most 61 ticks (at 0, 1/120 s, ..., 0.5 s).
TEST(DedicatedServer, EarlyWakingSleepsDoNotRunTheLoopAhead) {
    rig::ServerRig r;
    testing::internal::CaptureStdout();
    // Each pause lasts about a third of what was asked. A loop that ticked after every pause,
    // without looking at the clock, would run about three times too fast, near 180 ticks in the
    // half second instead of 61.
    const base::Status served = rooms::serve_rooms(r.server, 0.5f, [](std::chrono::nanoseconds d) {
        std::this_thread::sleep_for(d / 3);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Room state saved; server stopped.\n");
    ASSERT_TRUE(served.ok());
    const std::uint64_t ticks = r.server.rooms.at(rooms::public_room_id).tick;
    // The lower bound is loose on purpose of timing alone: a busy machine may run fewer ticks, but
    // the first one always happens.
    EXPECT_GE(ticks, 1u);
    EXPECT_LE(ticks, 61u);
}

TEST(DedicatedServer, Defaults) {
    // This must exist before the server runs, since the default state path is looked up in its
    // folder and the run would otherwise use the real settings.
    support::ScratchSettings settings;
    const ServerRun run = serve({"--seconds", "0", "--speed"});  // an option that is last keeps its default
    const fs::path state = settings.folder() / "server-rooms.bin";
    // The default port is fixed, so this run can fail where the port 0 runs cannot. Only that one
    // bind error is accepted.
    if (!run.result.ok()) {
        // Another program has the default port; the error still names it.
        EXPECT_EQ(run.result.error().message(), "binding UDP 0.0.0.0:5000");
        return;
    }
    EXPECT_TRUE(contains(run.out, "Preparing DUNEVAR dedicated server course 23…\n")) << run.out;
    EXPECT_TRUE(contains(run.out,
                         "DUNEVAR server listening on UDP 0.0.0.0:5000 | Derod Uvez Pacific Coast | 400 MPH | "
                         "8 rooms, 8 racers per room\n"))
        << run.out;
    EXPECT_TRUE(fs::exists(state));
    EXPECT_EQ(rooms::default_room_state_path().value(), state);
}

TEST(DedicatedServer, NoStateReadsAndWritesNothing) {
    support::TempDir dir;
    // Four bytes that are no checkpoint serve both halves: ignored with --no-state, refused
    // without it.
    const fs::path state = dir.write("rooms.bin", std::vector<std::uint8_t>{'n', 'o', 'n', 'e'});
    // --no-state wins over a --state given in the same command, so the path is neither read nor
    // written.
    const ServerRun run = serve({"--bind", "127.0.0.1:0", "--course", "22", "--state", platform::path_text(state),
                           "--no-state", "--seconds", "0"});
    ASSERT_TRUE(run.result.ok()) << run.result.error().short_form();
    EXPECT_EQ(*platform::read_file(state), (std::vector<std::uint8_t>{'n', 'o', 'n', 'e'}));
    // Saving goes through a staging file beside the target, so its absence shows that no save was
    // even begun.
    EXPECT_FALSE(fs::exists(rooms::checkpoint_staging_path(state)));
    EXPECT_TRUE(contains(run.out, "Room state saved; server stopped.\n"));

    // Without --no-state the same file stops the server before it serves.
    const ServerRun refused = serve({"--bind", "127.0.0.1:0", "--course", "24", "--state", platform::path_text(state),
                               "--seconds", "0"});
    // An unreadable checkpoint is an error and not an empty start, so the file is not replaced by
    // a new save.
    ASSERT_FALSE(refused.result.ok());
    EXPECT_FALSE(contains(refused.out, "listening"));
}

}  // namespace
