// Launch, load wait and start; the return to the lobby with its fresh race,
// computer line-up, lap target and permanent Star; the shared course cache;
// and the launches that cannot load their course.

#include "network/rooms/lobby.hpp"

#include <gtest/gtest.h>

#include "kart/progress.hpp"
#include "lineup/lineup.hpp"
#include "network/rooms/membership.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"
#include "network/rooms/session.hpp"
#include "room_harness.hpp"

namespace {

using namespace dunevar;
using namespace harness;
namespace cm = network::client;
namespace sm = network::server;

// Plays whole rounds in one room through a harness: send queues a client's message, step runs one
// tick that applies it, and take empties that client's replies. A round goes from lobby-ready to
// launch, then to loaded, a five-second wait, the countdown from -3 and the race, and back to the
// lobby. Launch and return each raise the round number by one. Some tests set room fields or call
// the room functions directly to reach a state without the messages. Client 1 joins first and acts
// as host.
constexpr ClientId host = 1;

// The messages go in as one batch and a single step applies them, so everyone is ready before a
// launch is sent.
void all_lobby_ready(RoomHarness& h) {
    for (const auto& [id, m] : h.room.members) h.send(id, cm::LobbyReady{true});
    h.step();
}

// Launched and started are separate states: launching fixes the round and asks members to load,
// and the race clock stays at -3 until the wait after the last load is over.
TEST(RoomLobby, LaunchThenFiveSecondsAfterEveryoneLoaded) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(31, "CAR_B", "Guest"));
    all_lobby_ready(h);
    const std::uint64_t round = h.room.round;
    // Empties the guest's replies, so the lobby read below can only have been sent after this
    // point.
    h.take(2);
    h.send(host, cm::Launch{});
    h.step();
    ASSERT_TRUE(h.room.launched);
    EXPECT_FALSE(h.room.started);
    EXPECT_EQ(h.room.round, round + 1);
    EXPECT_EQ(h.room.race.clock, -3.0f);
    const auto lobby = only<sm::Lobby>(h.take(2));
    ASSERT_FALSE(lobby.empty());
    EXPECT_TRUE(lobby.back().state.launched);
    for (const network::LobbyMember& m : lobby.back().state.members) EXPECT_FALSE(m.ready);  // not loaded yet

    // One member loaded: the race waits, however long.
    h.send(host, cm::Ready{});
    // 120 steps are one second, so this is 8 s, well past the five-second wait that would start
    // the race if everyone had loaded.
    h.steps(120 * 8);
    EXPECT_FALSE(h.room.started);
    EXPECT_EQ(h.room.race.clock, -3.0f);

    // Both loaded for 3 s, then a new member joins unloaded: the wait starts again.
    h.send(2, cm::Ready{});
    // 3 of the 5 seconds pass, which leaves a part-run wait for the next join to reset.
    h.steps(120 * 3);
    EXPECT_FALSE(h.room.started);
    h.join(3, hello(31, "CAR_C", "Third"));
    // The join itself clears the wait, before any step. Without that the newcomer would get only
    // the 2 s left over.
    EXPECT_EQ(h.room.load_wait, 0.0f);
    h.send(3, cm::Ready{});
    h.step();
    const double from = h.room.room_clock;
    testing::internal::CaptureStdout();
    // One second of slack over the expected 5 s, so a wait that is too long fails here rather than
    // hanging.
    ASSERT_TRUE(h.run_until([&] { return h.room.started; }, 6.0f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Race begins with 3 humans and 5 CPUs\n");
    // 0.02 s is a little over two ticks of 1/120 s, room for the tick on which the wait begins or
    // ends.
    EXPECT_NEAR(h.room.room_clock - from, 5.0f, 0.02f);
    // The countdown runs, then the world moves.
    EXPECT_LT(h.room.race.clock, -2.9f);
    // From -3 to 1 takes 4 s of race time, inside the limit of 5.
    ASSERT_TRUE(h.run_until([&] { return h.room.race.clock > 1.0f; }, 5.0f));
    const auto snapshot = only<sm::Snapshot>(h.take(2));
    ASSERT_FALSE(snapshot.empty());
    EXPECT_TRUE(snapshot.back().snapshot.started);
}

TEST(RoomLobby, LaunchesThatAreIgnored) {
    struct Case {
        const char* name;
        // The host always joins with variant 31, so in these cases the guest's build alone decides
        // whether the room's rules can be shown to everyone.
        std::size_t guest_variant;
        bool guest_ready;
        network::LapRule laps;
        network::StarTarget target;
        ClientId launcher;
        bool launched;
    };
    namespace lr = network::lap_rule;
    using network::StarTarget;
    // The first and the last-but-two cases form pairs with their neighbours: the same launch
    // passes or fails by one changed field. Custom laps need a build that knows laps, and a Star
    // for the computers alone needs more than that, while a Star for everyone does not.
    const Case cases[] = {
        {"all ready", 31, true, lr::TrackDefault{}, StarTarget::Off, host, true},
        {"a member not ready", 31, false, lr::TrackDefault{}, StarTarget::Off, host, false},
        {"not the host", 31, true, lr::TrackDefault{}, StarTarget::Off, 2, false},
        {"custom laps, a first-build member", 0, true, lr::Count{4}, StarTarget::Off, host, false},
        {"custom laps, a laps member", 9, true, lr::Count{4}, StarTarget::Off, host, true},
        {"targeted Star, a laps member", 9, true, lr::Infinite{}, StarTarget::Ai, host, false},
        {"Star for everyone, a laps member", 9, true, lr::Infinite{}, StarTarget::Everyone, host, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.join(2, hello(c.guest_variant, "CAR_B"));
        // The rules are written into the room directly, so it is the launch's own check that is
        // tested and not the one for settings messages.
        h.room.laps = c.laps;
        h.room.target = c.target;
        h.room.permanent_star = c.target != StarTarget::Off;
        h.send(host, cm::LobbyReady{true});
        h.send(2, cm::LobbyReady{c.guest_ready});
        h.step();
        h.take(host);
        const std::uint64_t round = h.room.round;
        h.send(c.launcher, cm::Launch{});
        h.step();
        EXPECT_EQ(h.room.launched, c.launched);
        EXPECT_EQ(h.room.round, c.launched ? round + 1 : round);
        // An ignored launch is silent: the host gets no error, unlike a launch whose course fails
        // to load.
        EXPECT_TRUE(errors(h.take(host)).empty());
    }
}

// One flag in the lobby message has two meanings: lobby-ready before the launch, loaded after it.
// The same member list is expected at both stages, for different reasons.
TEST(RoomLobby, TheLobbyShowsReadyThenLoaded) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(31, "CAR_B", "Guest"));
    h.send(2, cm::LobbyReady{true});
    h.step();
    auto lobby = only<sm::Lobby>(h.take(host)).back().state;
    EXPECT_EQ(lobby.members, (std::vector<network::LobbyMember>{{0, "CAR_A", false}, {1, "CAR_B", true}}));
    h.send(host, cm::LobbyReady{true});
    // Ready and launch go in the same step and are applied in the order sent, so the launch
    // already sees the host as ready.
    h.send(host, cm::Launch{});
    h.step();
    h.send(2, cm::Ready{});
    h.step();
    h.take(host);
    // Older replies were just taken, so the lobby is sent again on request and must carry the
    // loaded state.
    rooms::broadcast_room_rules(h.room);
    lobby = only<sm::Lobby>(h.take(host)).back().state;
    EXPECT_TRUE(lobby.launched);
    EXPECT_EQ(lobby.members, (std::vector<network::LobbyMember>{{0, "CAR_A", false}, {1, "CAR_B", true}}));
    // Lobby-ready is a lobby matter only.
    h.send(2, cm::LobbyReady{true});
    h.step();
    // The guest was lobby-ready before the launch, so false shows two things: the launch cleared
    // the flag, and the late message did not set it again.
    EXPECT_FALSE(h.room.members.at(2).lobby_ready);
    EXPECT_TRUE(h.room.members.at(2).loaded);
}

TEST(RoomLobby, ReturningToTheLobby) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(31, "CAR_B", "Guest"));
    h.launch_and_start(host);
    ASSERT_TRUE(h.run_until([&] { return h.room.race.clock > 2.0f; }, 6.0f));
    const std::uint64_t round = h.room.round;
    // A running cooldown is planted so that the reset further down has something to clear.
    h.room.cooldowns[0] = 2.0f;

    // Only the host ends a round.
    h.send(2, cm::ReturnToLobby{});
    h.step();
    EXPECT_TRUE(h.room.launched);
    testing::internal::CaptureStdout();
    h.send(host, cm::ReturnToLobby{});
    h.step();
    // The round was read after the launch. With 1 there, the return makes it 2 and the line names
    // race 3, because the next launch adds one more.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              fmt::format("Host ended the round early\nReturned to lobby for race {}\n", round + 2));
    EXPECT_FALSE(h.room.launched);
    EXPECT_FALSE(h.room.started);
    EXPECT_EQ(h.room.round, round + 1);
    EXPECT_EQ(h.room.race.clock, -3.0f);
    // The whole list is compared with zeros of its own length, so the planted 2.0 must be gone and
    // no other box may be waiting.
    EXPECT_EQ(h.room.cooldowns, std::vector<float>(h.room.cooldowns.size(), 0.0f));
    for (const auto& [id, m] : h.room.members) {
        EXPECT_FALSE(m.loaded);
        EXPECT_FALSE(m.lobby_ready);
        // Members keep their cars and slots, and their karts.
        EXPECT_EQ(h.room.race.karts[m.slot].driver, race::DriverMode::Human);
    }
    EXPECT_EQ(h.room.config.cars[0].id, "CAR_A");
    EXPECT_EQ(h.room.config.cars[1].id, "CAR_B");
    // Slots 0 and 1 belong to the members, so kart 7 is still a computer's.
    EXPECT_NE(h.room.race.karts[7].driver, race::DriverMode::Human);
    h.take(2);
    // Four steps are enough for a new snapshot to go out, which must carry the new round and a
    // race not yet started.
    h.steps(4);
    const auto snapshots = only<sm::Snapshot>(h.take(2));
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().snapshot.round, round + 1);
    EXPECT_FALSE(snapshots.back().snapshot.started);
}

// Each launch and each early return builds a fresh race: a host that repeats
// them every tick gets one of each a second, the rest ignored without a word.
TEST(RoomLobby, LaunchesAndReturnsTakeEffectOncePerSecond) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.take(host);
    const std::uint64_t round = h.room.round;
    testing::internal::CaptureStdout();
    // Each step repeats the full cycle. Ready is sent every time because a return clears it, and
    // without it later launches would be refused for that reason instead of the time limit.
    const auto storm = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            h.send(host, cm::LobbyReady{true});
            h.send(host, cm::Launch{});
            h.send(host, cm::ReturnToLobby{});
            h.step();
        }
    };
    storm(120);  // one second
    // One launch and one return took effect among 120 of each, so the round rose by 2.
    EXPECT_EQ(h.room.round, round + 2);
    storm(120);
    EXPECT_EQ(h.room.round, round + 4);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t ended = 0;
    for (std::size_t at = out.find("Host ended the round early"); at != std::string::npos;
         at = out.find("Host ended the round early", at + 1)) {
        ++ended;
    }
    // Two seconds of storm give two early returns, which also shows that ignored returns print
    // nothing.
    EXPECT_EQ(ended, 2u);
    EXPECT_TRUE(errors(h.take(host)).empty());
}

TEST(RoomLobby, TheComputersTakeTheFreeSlotsInOrder) {
    RoomHarness h;
    for (ClientId id = 1; id <= 6; ++id) h.join(id, hello(31, id % 2 ? "MARIO" : "LUIGI"));
    // Six joins fill slots 0 to 5 in order, so clients 2 and 4 leave slots 1 and 3 empty.
    for (ClientId id : {2, 4}) rooms::remove_room_member(h.room, id);
    // Members in slots 0, 2, 4 and 5.
    ASSERT_EQ(rooms::member_slots(h.room.members), (std::vector<std::uint64_t>{0, 2, 4, 5}));
    // Copied before the return, which rewrites the computers' cars; the members' entries must come
    // through unchanged.
    const network::RaceConfig before = h.room.config;
    rooms::return_room_to_lobby(h.room);
    for (std::uint64_t slot : {0u, 2u, 4u, 5u}) EXPECT_EQ(h.room.config.cars[slot], before.cars[slot]);
    // The line-up of seed 1 with the members' cars left out, in the free slots ascending.
    std::vector<std::size_t> excluded = rooms::resolve_slot_cars(std::vector<std::uint64_t>{0, 2, 4, 5},
                                                                 before.cars, *h.room.catalogue);
    // Every member's build shows the imported characters, so none is left out for them.
    const std::vector<std::string_view> ids = lineup::catalogue_ids(std::span<const world::CarEntry>(*h.room.catalogue));
    // Four computers fill the 8 slots beside 4 members. The same call with the same exclusions and
    // seed gives the same cars, so the room's choice can be checked exactly.
    const std::vector<std::size_t> lineup = lineup::build_lineup(ids, excluded, 4, 1);
    std::size_t next = 0;
    // The list is used up from its front: its first car goes to slot 1, then 3, 6 and 7.
    for (std::uint64_t slot : {1u, 3u, 6u, 7u}) {
        const world::CarEntry& car = (*h.room.catalogue)[lineup[next++]];
        EXPECT_EQ(h.room.config.cars[slot], (network::ConfigCar{car.id, rooms::room_car_stats(car, 400.0f)}));
    }
    for (std::size_t slot = 0; slot < 8; ++slot) {
        // A slot's car is held twice, as an id in the config and as a catalogue index on the kart.
        // The two must agree after each fresh race.
        EXPECT_EQ(h.room.race.karts[slot].entry.car,
                  *rooms::catalogue_index(*h.room.catalogue, h.room.config.cars[slot].id));
    }
}

TEST(RoomLobby, CharacterCarsRaceOnlyWhenEveryMemberShowsThem) {
    const std::vector<std::string> characters{"SHADOW", "DEVILJIN", "FLASH"};
    struct Case {
        const char* name;
        // The member with the least capable build decides: 31 alone allows all three characters,
        // 31 with 27 only SHADOW, 31 with 17 none.
        std::vector<std::size_t> member_variants;
        std::vector<std::string> allowed;
    };
    const Case cases[] = {
        {"an emptied room", {}, {}},
        {"a flash build", {31}, {"SHADOW", "DEVILJIN", "FLASH"}},
        {"with a shadow build", {31, 27}, {"SHADOW"}},
        {"with an exotica build", {31, 17}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        ClientId id = 1;
        for (std::size_t v : c.member_variants) h.join(id++, hello(v, "CAR_A", "P"));
        std::set<std::string> seen;
        // Forty fresh line-ups give a forbidden character many chances to appear; one could miss
        // it by luck.
        for (int round = 0; round < 40; ++round) {
            rooms::return_room_to_lobby(h.room);
            for (const network::ConfigCar& car : h.room.config.cars) seen.insert(car.id);
        }
        for (const std::string& ch : characters) {
            const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), ch) != c.allowed.end();
            // Only absence is checked. An allowed character may be drawn but need not be, so its
            // absence proves nothing.
            if (!allowed) {
                EXPECT_FALSE(seen.contains(ch)) << ch;
            }
        }
    }
}

TEST(RoomLobby, LapTargetAndPermanentStarOfTheFreshRace) {
    namespace lr = network::lap_rule;
    using network::StarTarget;
    struct Case {
        const char* name;
        network::LapRule laps;
        StarTarget target;
        // The resolved number the race runs with: the course default becomes 3 here, a count stays
        // itself and infinite becomes the endless_laps value.
        std::uint32_t lap_target;
        bool starred;
    };
    const Case cases[] = {
        {"the course's laps", lr::TrackDefault{}, StarTarget::Off, 3, false},
        {"a count", lr::Count{7}, StarTarget::Off, 7, false},
        {"infinite", lr::Infinite{}, StarTarget::Off, kart::endless_laps, false},
        {"infinite with the Star", lr::Infinite{}, StarTarget::Everyone, kart::endless_laps, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        // Laps and Star travel in one message with the room's present options, so nothing else in
        // the room changes.
        h.send(host, cm::ConfigureStars{rooms::room_options(h.room), c.laps, c.target});
        h.step();
        rooms::return_room_to_lobby(h.room);
        EXPECT_EQ(h.room.race.lap_target, c.lap_target);
        // All eight karts are checked, computers included, and the equality works both ways:
        // without the Star rule none may hold one of 2.0 or more.
        for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(h.room.race.karts[k].star >= 2.0f, c.starred);
        EXPECT_EQ(h.room.race.star_on, c.starred);
        EXPECT_EQ(h.room.race.difficulty, h.room.difficulty);
        EXPECT_EQ(h.room.race.drift, h.room.config.drift);
    }
}

TEST(RoomLobby, DifficultyAndSettingsReachTheFreshRace) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    network::LobbyOptions o = rooms::room_options(h.room);
    // 0.25 and 1.75 are exact in binary floating point, so they can be compared with plain
    // equality after the trip through the room.
    o.drift = 0.25f;
    o.stunt = 1.75f;
    h.send(host, cm::Configure{o});
    h.send(host, cm::ConfigureAi{network::AiDifficulty::Expert});
    h.step();
    EXPECT_EQ(h.room.difficulty, network::AiDifficulty::Expert);
    // The settings were changed in the lobby, so this shows that they are still in force in the
    // race that the launch builds.
    h.launch_and_start(host);
    EXPECT_EQ(h.room.race.difficulty, network::AiDifficulty::Expert);
    EXPECT_EQ(h.room.race.drift, 0.25f);
    EXPECT_EQ(h.room.race.stunt, 1.75f);
}

TEST(RoomLobby, CoursesAreBuiltOncePerServer) {
    RoomHarness h;
    // The count is taken after the harness has made its template, so only later builds show up as
    // a difference.
    const int template_builds = h.courses->builds;
    h.join(host, hello(31, "CAR_A", "Host"));
    // Launching on the loaded course touches nothing.
    h.launch_and_start(host);
    EXPECT_EQ(h.courses->builds, template_builds);
    h.send(host, cm::ReturnToLobby{});
    h.step();

    network::LobbyOptions o = rooms::room_options(h.room);
    o.course = 24;
    h.send(host, cm::Configure{o});
    h.step();
    h.launch_and_start(host);
    // Exactly one build for the new course, made at launch and kept in the cache the rooms share.
    EXPECT_EQ(h.courses->builds, template_builds + 1);
    EXPECT_EQ(h.room.loaded_course, 24u);
    // The race and the room must hold the same world. A race left on the old one would drive a
    // different course from the one announced.
    EXPECT_EQ(h.room.race.world, h.room.world);
    // Each item box has one cooldown at the same index, so both lists must change length together
    // when the course changes.
    EXPECT_EQ(h.room.box_positions.size(), h.room.cooldowns.size());

    // A second room of the server shares the world.
    auto other = rooms::new_room_race(h.tmpl, h.room.course_cache);
    ASSERT_TRUE(other.ok());
    other->config.course = 24;
    ASSERT_TRUE(rooms::ensure_room_course(*other).ok());
    EXPECT_EQ(h.courses->builds, template_builds + 1);
    EXPECT_EQ(other->world, h.room.world);
    EXPECT_EQ(other->box_positions, h.room.box_positions);
    // And back to the template's course, which the cache holds from the start.
    other->config.course = 1;
    ASSERT_TRUE(rooms::ensure_room_course(*other).ok());
    // The template's own world comes back, not an equal copy, and the build count stays where it
    // was.
    EXPECT_EQ(other->world, h.tmpl.world);
    EXPECT_EQ(h.courses->builds, template_builds + 1);
}

// A launch whose course cannot be loaded answers the host and leaves the room in its lobby.
TEST(RoomLobby, ALaunchThatCannotLoadItsCourse) {
    struct Case {
        std::uint64_t course;
        const char* error;
    };
    // Two ways to fail: course 5 cannot be built at all, while course 6 is refused as no race
    // course.
    const Case cases[] = {{5, "course 5 cannot be built"}, {6, "choose a race course"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.course);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.join(2, hello(31, "CAR_B", "Guest"));
        network::LobbyOptions o = rooms::room_options(h.room);
        o.course = c.course;
        h.send(host, cm::Configure{o});
        h.step();
        // Configuring accepts the course without loading it, so the error can only arise at
        // launch.
        ASSERT_EQ(h.room.config.course, c.course);
        all_lobby_ready(h);
        h.take(host);
        h.take(2);
        const std::uint64_t round = h.room.round;
        const auto world = h.room.world;
        h.send(host, cm::Launch{});
        // Sent after the launch in the same step. Its number 9 turns up in last_seq below only if
        // the step carried on past the failed launch.
        h.send(host, cm::Drive{9, {}});  // the step goes on after the refusal
        h.step();
        // Exactly one error, and to the host alone; the guest's replies are checked next.
        EXPECT_EQ(errors(h.take(host)), std::vector<std::string>{c.error});
        EXPECT_TRUE(errors(h.take(2)).empty());
        EXPECT_FALSE(h.room.launched);
        EXPECT_EQ(h.room.round, round);
        // World and loaded course are still the old ones, so a failed load must leave no
        // half-changed room behind.
        EXPECT_EQ(h.room.world, world);
        EXPECT_EQ(h.room.loaded_course, 1u);
        EXPECT_EQ(h.room.members.at(host).last_seq, 9u);
        // The course is built once: later launches, here and in other rooms
        // of the server, are refused from the cache.
        const int builds = h.courses->builds;
        // The launches come on successive steps and each gets its answer, so a refused launch does
        // not use up the one launch a second. The members are still lobby-ready, which keeps each
        // attempt valid up to the course check.
        for (int again = 0; again < 3; ++again) {
            h.send(host, cm::Launch{});
            h.step();
            EXPECT_EQ(errors(h.take(host)), std::vector<std::string>{c.error});
            EXPECT_FALSE(h.room.launched);
        }
        auto other = rooms::new_room_race(h.tmpl, h.room.course_cache);
        ASSERT_TRUE(other.ok());
        other->config.course = c.course;
        const auto refused = rooms::ensure_room_course(*other);
        ASSERT_FALSE(refused.ok());
        // The second room gets the same text from the shared cache, so failures are remembered
        // with their message and not just as a missing course.
        EXPECT_EQ(refused.error().short_form(), c.error);
        EXPECT_EQ(h.courses->builds, builds);
        // Another course launches.
        o.course = 2;
        // The earlier refusals must not stick to the room: a course that loads is launched and
        // raced as usual.
        h.send(host, cm::Configure{o});
        h.step();
        h.launch_and_start(host);
        EXPECT_EQ(h.room.loaded_course, 2u);
    }
}

// When the last member leaves a running race, finite laps send the room back to its lobby in the
// next step, infinite laps let the computers race on, and a reconnection wait holds the race still
// first.
TEST(RoomLobby, AnEmptiedRoom) {
    struct Case {
        const char* name;
        network::LapRule laps;
        float reconnect_wait;
        bool racing_on;
    };
    namespace lr = network::lap_rule;
    const Case cases[] = {
        {"finite laps", lr::TrackDefault{}, 0.0f, false},
        {"infinite laps", lr::Infinite{}, 0.0f, true},
        {"waiting for reconnections", lr::TrackDefault{}, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.room.laps = c.laps;
        h.launch_and_start(host);
        ASSERT_TRUE(h.run_until([&] { return h.room.race.clock > 0.5f; }, 5.0f));
        const std::uint64_t round = h.room.round;
        const float clock = h.room.race.clock;
        // Set before the host is removed, so that the first step with an empty room already finds
        // the wait running.
        h.room.reconnect_wait = c.reconnect_wait;
        rooms::remove_room_member(h.room, host);
        h.step();
        if (c.racing_on) {
            EXPECT_TRUE(h.room.started);
            EXPECT_GT(h.room.race.clock, clock);
        } else if (c.reconnect_wait > 0.0f) {
            // The room keeps its race, standing, until its racers are back or the wait is over.
            EXPECT_TRUE(h.room.launched);
            // Equal to the last bit, since a standing race must not advance by even one tick.
            EXPECT_EQ(h.room.race.clock, clock);
            // The wait is 2 s, so 2.5 leaves half a second of slack before the test fails.
            ASSERT_TRUE(h.run_until([&] { return !h.room.launched; }, 2.5f));
            EXPECT_EQ(h.room.round, round + 1);
        } else {
            EXPECT_FALSE(h.room.launched);
            EXPECT_FALSE(h.room.started);
            EXPECT_EQ(h.room.round, round + 1);
            EXPECT_EQ(h.room.race.clock, -3.0f);
        }
    }
}

// The template names a car the catalogue does not know: no room is made from it.
TEST(RoomLobby, AConfiguredCarOutsideTheCatalogueIsRefused) {
    race::ServerRaceWorld tmpl = room_template();
    // The unchanged template makes a room, so each refusal below comes from the one thing that was
    // altered.
    ASSERT_TRUE(rooms::new_room_race(tmpl).ok());
    // An unknown id, a known one in the wrong case and an empty one: ids must match exactly, and
    // an empty id does not mean a default car.
    for (const char* id : {"NOPE", "car_a", ""}) {
        SCOPED_TRACE(id);
        race::ServerRaceWorld bad = tmpl;
        bad.config.cars[3].id = id;
        auto room = rooms::new_room_race(bad);
        ASSERT_FALSE(room.ok());
        EXPECT_EQ(room.error().short_form(), fmt::format("unknown car {}", id));
    }
    race::ServerRaceWorld short_list = tmpl;
    // Seven cars for eight slots is refused too, so a room never has a slot without a car.
    short_list.config.cars.pop_back();
    EXPECT_FALSE(rooms::new_room_race(short_list).ok());
}

// The starting point the other tests build on: no members, no host, round and tick at 0, and a
// full grid of eight computer karts.
TEST(RoomLobby, AFreshRoom) {
    RoomHarness h;
    const rooms::Room& r = h.room;
    EXPECT_TRUE(r.members.empty());
    EXPECT_FALSE(r.host);
    EXPECT_TRUE(r.humans.empty());
    EXPECT_FALSE(r.launched || r.started);
    EXPECT_EQ(r.laps, network::LapRule{});
    EXPECT_EQ(r.difficulty, network::AiDifficulty::Normal);
    EXPECT_EQ(r.target, network::StarTarget::Off);
    EXPECT_EQ(r.tick, 0u);
    EXPECT_EQ(r.round, 0u);
    EXPECT_EQ(r.config, h.tmpl.config);
    EXPECT_EQ(r.race.clock, -3.0f);
    EXPECT_EQ(r.race.karts.size(), 8u);
    for (const race::RaceKart& k : r.race.karts) EXPECT_NE(k.driver, race::DriverMode::Human);
    // The template's course has two item boxes, both ready to be taken at once.
    EXPECT_EQ(r.cooldowns, std::vector<float>(2, 0.0f));
    EXPECT_EQ(r.loaded_course, 1u);
    EXPECT_TRUE(r.mailbox == rooms::RoomMailbox{});
}

}  // namespace
