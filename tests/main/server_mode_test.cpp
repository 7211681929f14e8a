// The `--server` mode through the program's own entry and dispatch over a
// synthetic ROM set, as a player starts it: the lines it prints, the
// checkpoint it writes and restores, a refused start, and a player's client
// in a process of its own racing on it.

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main/fixture_entry_run.hpp"
#include "network/rooms/checkpoint.hpp"
#include "platform/files.hpp"
#include "support/program_run.hpp"
#include "support/regex_matcher.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;
namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Gives the tick of the one saved room, or 0 when the file cannot be read, does not decode or
// holds another number of rooms. The callers expect at least 1, so 0 fails their checks. A decode
// error also fails the test here.
std::uint64_t saved_ticks(const fs::path& state) {
    const auto bytes = platform::read_file(state);
    if (!bytes.ok()) return 0;
    const auto cp = rooms::decode_checkpoint(*bytes);
    EXPECT_TRUE(cp.ok());
    if (!cp.ok() || cp->rooms.size() != 1) return 0;
    return cp->rooms[0].tick;
}

struct OwnCourse {
    std::size_t course;
    const char* name;
};

// Runs the same test once for each course listed at the instantiation below.
class ServerModeOn : public testing::TestWithParam<OwnCourse> {};

// Two runs share one state file: the first creates the checkpoint, the second has to find it and
// count on from there.
TEST_P(ServerModeOn, TimedRunPrintsBothLinesSavesAndRestores) {
#ifdef DUNEVAR_WITHOUT_NETWORK_TRANSPORT
    GTEST_SKIP() << "this build has no network transport (it was made without ENet)";
#endif
    const OwnCourse& c = GetParam();
    support::ScratchSettings settings;
    support::TempDir work;
    const fs::path state = work.path() / "rooms.bin";
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    const std::vector<std::string> args{"--server", "--bind",  "127.0.0.1:0", "--course", std::to_string(c.course),
                                        "--state",  state.string(), "--seconds", "2"};
    const auto run = fixture::run_fixture_entry("full", args, {.env = settings.child_env(), .working_dir = work.path()});
    // Everything below reads what a finished run left behind, so a failed start ends the test and
    // shows the program's errors.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, fmt::format("Preparing DUNEVAR dedicated server course {}…\n", c.course))) << run.out;
    EXPECT_TRUE(contains(run.out, "DUNEVAR server listening on UDP 127.0.0.1:")) << run.out;
    // The speed, rooms and racers are defaults, as no option above sets them; only the name
    // depends on the course.
    EXPECT_TRUE(contains(run.out, fmt::format(" | {} | 400 MPH | 8 rooms, 8 racers per room\n", c.name))) << run.out;
    // The message about saving must be the last output, so nothing is printed after the state is
    // written.
    EXPECT_TRUE(run.out.ends_with("Room state saved; server stopped.\n")) << run.out;
    // Ticks of two seconds: the loop never runs ahead of 120 a second.
    const std::uint64_t first = saved_ticks(state);
    // The lower bound is loose because a busy machine may fall well short of the full rate; it
    // only shows that the loop went round more than once.
    EXPECT_GT(first, 1u);
    // 241 is 2 seconds of 120 ticks plus one, since a run of zero seconds still makes one tick.
    EXPECT_LE(first, 241u);

    // The next start restores the saved room and goes on counting.
    const auto again = fixture::run_fixture_entry("full",
                                                  {"--server", "--bind", "127.0.0.1:0", "--course",
                                                   std::to_string(c.course), "--state", state.string(), "--seconds", "0"},
                                                  {.env = settings.child_env(), .working_dir = work.path()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "Restored 1 rooms; active races wait briefly for reconnection\n")) << again.out;
    // The second run lasts zero seconds and adds its single tick: a saved 200 would become 201. A
    // room started afresh would show 1 instead.
    EXPECT_EQ(saved_ticks(state), first + 1);
}

INSTANTIATE_TEST_SUITE_P(GamesOwnCourses, ServerModeOn,
                         testing::Values(OwnCourse{22, "Derod Uvez Sky Circuit"},
                                         OwnCourse{23, "Derod Uvez Pacific Coast"}, OwnCourse{24, "Test"}),
                         [](const testing::TestParamInfo<OwnCourse>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the course number is used and not the title with its
                             // spaces.
                             return "course_" + std::to_string(info.param.course);
                         });

// Without --state the checkpoint goes to the settings folder and not to the working folder, which
// is why the two are separate here.
TEST(ServerMode, TheDefaultCheckpointLivesInTheSettingsFolder) {
#ifdef DUNEVAR_WITHOUT_NETWORK_TRANSPORT
    GTEST_SKIP() << "this build has no network transport (it was made without ENet)";
#endif
    support::ScratchSettings settings;
    support::TempDir work;
    const auto run = fixture::run_fixture_entry("full",
                                                {"--server", "--bind", "127.0.0.1:0", "--course", "24", "--seconds", "0"},
                                                {.env = settings.child_env(), .working_dir = work.path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Zero seconds make one tick, so a good file reads as 1, while a missing one would read as 0.
    EXPECT_EQ(saved_ticks(settings.folder() / "server-rooms.bin"), 1u);
}

// A refused start exits with 1, puts the reason both on stderr and in the log, and never reaches
// the listening line.
TEST(ServerMode, RefusedStartsAreFailedStarts) {
#ifdef DUNEVAR_WITHOUT_NETWORK_TRANSPORT
    GTEST_SKIP() << "this build has no network transport (it was made without ENet)";
#endif
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* error;
        // Tells whether the course was announced before the refusal. A malformed address is
        // refused ahead of that, while the speed and the room count are refused only afterwards.
        bool prepared;
    };
    const Case cases[] = {
        {"speed", {"--server", "--bind", "127.0.0.1:0", "--speed", "150", "--no-state"},
         "speed must be 200..20,000 MPH", true},
        {"bind", {"--server", "--bind", "nowhere", "--no-state"}, "invalid socket address syntax", false},
        {"rooms", {"--server", "--bind", "127.0.0.1:0", "--course", "24", "--max-rooms", "33", "--no-state"},
         "max rooms must be 1..=32", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own settings folder, so the error log that is read belongs to this
        // case and not to the one before.
        support::ScratchSettings settings;
        support::TempDir work;
        const auto run =
            fixture::run_fixture_entry("full", c.args, {.env = settings.child_env(), .working_dir = work.path()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, c.error)) << run.err;
        EXPECT_TRUE(contains(settings.read("last-error.log").value_or(""), c.error));
        EXPECT_EQ(contains(run.out, "Preparing DUNEVAR dedicated server course"), c.prepared) << run.out;
        EXPECT_FALSE(contains(run.out, "listening")) << run.out;
    }
}

// Checks the race from both ends: the client reports joining and starting, and the server's output
// has to agree. The folders are declared before the server, so they are destroyed after it.
TEST(ServerMode, AClientInAnotherProcessJoinsReadiesAndRaces) {
#ifdef DUNEVAR_WITHOUT_NETWORK_TRANSPORT
    GTEST_SKIP() << "this build has no network transport (it was made without ENet)";
#endif
    using namespace std::chrono_literals;
    support::ScratchSettings settings;
    support::TempDir work;
    // Ends by itself should the test be stopped from outside.
    support::RunningProgram server(fixture::fixture_entry_path(),
                                   {"full", "--server", "--bind", "127.0.0.1:0", "--course", "24", "--no-state",
                                    "--seconds", "600"},
                                   {.env = settings.child_env(), .working_dir = work.path()});
    // The server has to be listening before a client starts, and the port the system chose is
    // known only from this line. The long wait leaves time to prepare the course.
    ASSERT_TRUE(server.wait_for_output("8 racers per room\n", 120s)) << server.out() << server.err();
    std::smatch listening;
    // The match keeps iterators into the text it searched, so the output needs a named copy that
    // lives as long as `listening`.
    const std::string out = server.out();
    // The group takes in address and port together, the form in which the client is given them.
    ASSERT_TRUE(std::regex_search(out, listening, std::regex("listening on UDP (127\\.0\\.0\\.1:[0-9]+) ")))
        << out;

    // This call returns only when the client has ended, while the server goes on running beside
    // it.
    const auto client = support::run_program(ROOM_CLIENT_PROBE_PATH, {listening[1].str(), "120"},
                                             {.env = settings.child_env(), .working_dir = work.path()});
    ASSERT_EQ(client.exit_code, 0) << client.out << client.err;
    // A fresh server puts its first player into slot 0 of room 1.
    EXPECT_TRUE(contains(client.out, "joined room 1 \"Public room\" in slot 0 as Probe driving SESTO"))
        << client.out;
    EXPECT_TRUE(contains(client.out, "race started; input ")) << client.out;
    // The output is fetched again, because `out` was copied before the client joined.
    EXPECT_TRUE(contains(server.out(), "Race begins with 1 humans")) << server.out();
}

}  // namespace
