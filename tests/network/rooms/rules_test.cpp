// Greeting and car gates with their notices, the host's configuration, the
// rule messages per build, and the active karts and permanent Star.

#include "network/rooms/rules.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "network/rooms/lobby.hpp"
#include "network/rooms/membership.hpp"
#include "network/rooms/roster.hpp"
#include "race/vehicle_catalogue.hpp"
#include "room_harness.hpp"

namespace {

using namespace dunevar;
using namespace harness;
namespace cm = network::client;
namespace sm = network::server;
using rooms::Notice;

// The host greets first with the newest build, so it can show everything.
constexpr ClientId host = 1;

// Drives a room through the harness with greetings and host messages, then checks both the room's
// state and what each client was sent. A greeting passes the room's gates, then the car gates; a
// refusal produces one notice and no member. Configuration from the host is either applied, which
// clears the ready flags, or leaves the room as it was. Tests drain a client's messages before the
// action under test, so that what they take afterwards belongs to that action. Where a test writes
// room fields directly, it must call the refresh or broadcast function itself before checking the
// outcome.
network::LobbyOptions options_of(const rooms::Room& room) {
    return rooms::room_options(room);
}

TEST(RoomRules, NoticeTexts) {
    const std::string web = rooms::web_build_address();
    // An empty address would still satisfy the comparisons below, because the expected texts are
    // built from the same value.
    EXPECT_FALSE(web.empty());
    EXPECT_EQ(rooms::notice_text(Notice::CustomLaps), "This room uses custom laps. Update DUNEVAR or play at " + web + ".");
    EXPECT_EQ(rooms::notice_text(Notice::UnknownCar), "Unknown car; use the same game build as the server");
    EXPECT_EQ(rooms::notice_text(Notice::Shadow),
              "Shadow needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".");
    EXPECT_EQ(rooms::notice_text(Notice::ChooseExotica),
              "Everyone must update DUNEVAR before choosing an Exotica track. Reload " + web + ".");
}

TEST(RoomRules, EachGreetingShowsWhatItsBuildKnows) {
    using C = rooms::Capabilities;
    // Greeting 0 yields a value with all flags off, which differs from yielding no value, as the
    // indices in the loop at the end do.
    EXPECT_EQ(rooms::greeting_capabilities(0), C{});
    EXPECT_EQ(rooms::greeting_capabilities(9), (C{.laps = true}));
    EXPECT_EQ(rooms::greeting_capabilities(14), (C{.laps = true, .stars = true, .tricks = true}));
    // The flags are positional, so reordering the fields of the struct would silently change what
    // these rows mean. Builds 17 and 19 share one set: the first six flags on, the last three off.
    const C exotica{true, true, true, true, true, true, false, false, false};
    EXPECT_EQ(rooms::greeting_capabilities(17), exotica);
    EXPECT_EQ(rooms::greeting_capabilities(19), exotica);
    EXPECT_EQ(rooms::greeting_capabilities(29), (C{true, true, true, true, true, true, true, true, false}));
    EXPECT_EQ(rooms::greeting_capabilities(31), (C{true, true, true, true, true, true, true, true, true}));
    for (std::size_t room_level : {1u, 4u, 20u, 26u, 28u, 30u, 32u}) EXPECT_FALSE(rooms::greeting_capabilities(room_level));
}

TEST(RoomRules, CarStatsScaleByTheRatioFirst) {
    const world::CarEntry car = support::fake_car("CAR", 700.0f);
    const network::Stats s = rooms::room_car_stats(car, 400.0f);
    // For speed 400 the cap is about 788.2 and the ratio about 0.973, so a car of 700 ends near
    // 681. The comparisons are exact, so the expected values must repeat the same order of float
    // operations; regrouping the factors could change the last bit.
    const float cap = 400.0f / 0.35f / 1.45f;
    const float ratio = cap / 810.0f;
    EXPECT_EQ(s.top_speed, 700.0f * ratio);
    // Acceleration takes the ratio squared, about 0.947, while grip and steering stay as the
    // catalogue has them.
    EXPECT_EQ(s.acceleration, car.acceleration * (ratio * ratio));
    EXPECT_EQ(s.grip, car.grip);
    EXPECT_EQ(s.steering, car.steering);
    // 2000 times the ratio is about 1946, which is above the cap, so the cap itself is the result.
    EXPECT_EQ(rooms::room_car_stats(support::fake_car("FAST", 2000.0f), 400.0f).top_speed, cap);
    // NaN has to pass through the cap. A minimum with its arguments the other way round could
    // return the cap instead and turn a bad speed into a plausible one.
    EXPECT_TRUE(std::isnan(rooms::room_car_stats(support::fake_car("NAN", NAN), 400.0f).top_speed));
    EXPECT_TRUE(rooms::room_car_stats(support::fake_car("FLY", 600.0f, true), 400.0f).flying);
}

// A room's settings and a greeting: the first failing gate's notice.
TEST(RoomRules, GreetingGates) {
    // One row is a room, a greeting and the expected outcome; an empty notice means the client is
    // welcomed.
    struct Case {
        const char* name;
        std::uint64_t course;
        network::LapRule laps;
        network::StarTarget target;
        std::size_t variant;
        std::string car;
        std::optional<Notice> notice;
    };
    using network::StarTarget;
    namespace lr = network::lap_rule;
    // Rows come in pairs where possible, with the same room and a build on either side of the
    // gate: course 30 refuses build 14 and admits 17. The row "gates in order" would fail on the
    // track, the laps and the car at once, and must report just the track.
    const Case cases[] = {
        {"exotica room, tricks build", 30, lr::TrackDefault{}, StarTarget::Off, 14, "CAR_A", Notice::ExoticaRoom},
        {"exotica room, exotica build", 30, lr::TrackDefault{}, StarTarget::Off, 17, "CAR_A", std::nullopt},
        {"test track, tricks build", 24, lr::TrackDefault{}, StarTarget::Off, 14, "CAR_A", Notice::TestTrackRoom},
        {"test track, flight build", 24, lr::TrackDefault{}, StarTarget::Off, 15, "CAR_A", std::nullopt},
        {"targeted star, laps build", 1, lr::Infinite{}, StarTarget::Humans, 9, "CAR_A", Notice::TargetedStar},
        {"everyone's star, laps build", 1, lr::Infinite{}, StarTarget::Everyone, 9, "CAR_A", std::nullopt},
        {"custom laps, first build", 1, lr::Count{5}, StarTarget::Off, 0, "CAR_A", Notice::CustomLaps},
        {"custom laps, laps build", 1, lr::Count{5}, StarTarget::Off, 9, "CAR_A", std::nullopt},
        // The room's gates come before the car's.
        {"gates in order", 30, lr::Count{5}, StarTarget::Off, 0, "nope", Notice::ExoticaRoom},
        {"devil jin, empty room", 1, lr::TrackDefault{}, StarTarget::Off, 19, "DEVILJIN", Notice::DevilJin},
        {"devil jin, its build", 1, lr::TrackDefault{}, StarTarget::Off, 29, "DEVILJIN", std::nullopt},
        {"flash, devil jin build", 1, lr::TrackDefault{}, StarTarget::Off, 29, "FLASH", Notice::Flash},
        {"shadow, identity build", 1, lr::TrackDefault{}, StarTarget::Off, 19, "SHADOW", Notice::Shadow},
        {"unknown car", 1, lr::TrackDefault{}, StarTarget::Off, 31, "CAR_Z", Notice::UnknownCar},
        {"another letter case", 1, lr::TrackDefault{}, StarTarget::Off, 31, "car_a", Notice::UnknownCar},
        {"coloured arwing, empty room", 1, lr::TrackDefault{}, StarTarget::Off, 0, "ARWING_BLUE_RED", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h(1, true);
        h.plain_cars();
        // The settings go straight into the room, so a row can describe a room that nobody has
        // joined or configured yet.
        h.room.config.course = c.course;
        h.room.laps = c.laps;
        h.room.target = c.target;
        h.join(5, hello(c.variant, c.car, "Ann"));
        const auto sent = h.take(5);
        if (c.notice) {
            // Comparing the whole list also proves that a client failing several gates hears about
            // one of them, not all.
            EXPECT_EQ(errors(sent), std::vector<std::string>{rooms::notice_text(*c.notice)});
            EXPECT_TRUE(h.room.members.empty());
            EXPECT_TRUE(only<sm::Welcome>(sent).empty());
        } else {
            EXPECT_TRUE(errors(sent).empty());
            EXPECT_EQ(h.room.members.size(), 1u);
            EXPECT_EQ(only<sm::Welcome>(sent).size(), 1u);
        }
    }
}

// The gates that look at the members and at the cars the room races.
TEST(RoomRules, CarGatesLookAtTheRoom) {
    // Two clients join in turn: the first sets what the room already holds, and the second is the
    // one judged.
    struct Case {
        const char* name;
        std::size_t member_variant;
        std::string member_car;
        std::string configured;  // a computer car put in slot 7
        std::size_t variant;
        std::string car;
        std::optional<Notice> notice;
    };
    // The check runs both ways. A newcomer's car must be one the present members can show, so
    // FLASH from build 31 is refused while a member has build 29. The newcomer's own build must
    // also show the cars already in the race, so build 19 is refused when SHADOW is configured,
    // even though it asks for CAR_B.
    const Case cases[] = {
        {"shadow, every member has it", 27, "CAR_A", "CAR_B", 29, "SHADOW", std::nullopt},
        {"shadow, a member without it", 19, "CAR_A", "CAR_B", 29, "SHADOW", Notice::Shadow},
        {"a shadow in the race, client without it", 31, "CAR_A", "SHADOW", 19, "CAR_B", Notice::Shadow},
        {"a devil jin in the race", 31, "CAR_A", "DEVILJIN", 27, "CAR_B", Notice::DevilJin},
        {"a flash in the race", 31, "CAR_A", "FLASH", 29, "CAR_B", Notice::Flash},
        {"flash, member of the devil jin build", 29, "CAR_A", "CAR_B", 31, "FLASH", Notice::Flash},
        {"coloured arwing, a member without the fleet", 15, "CAR_A", "CAR_B", 31, "ARWING_RED_BLACK",
         Notice::ColouredArwings},
        {"a coloured arwing in the race", 31, "CAR_A", "ARWING_BLUE_RED", 15, "CAR_B", Notice::ColouredArwings},
        {"plain arwing", 0, "CAR_A", "ARWING", 0, "ARWING", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h(1, true);
        h.plain_cars();
        h.set_car(7, c.configured);
        h.join(host, hello(c.member_variant, c.member_car, "Host"));
        // The counts of 1 and 2 below mean something only if the first client really got in.
        ASSERT_EQ(h.room.members.size(), 1u);
        h.join(6, hello(c.variant, c.car, "Guest"));
        const auto sent = h.take(6);
        if (c.notice) {
            EXPECT_EQ(errors(sent), std::vector<std::string>{rooms::notice_text(*c.notice)});
            // The refused guest leaves the earlier member in place.
            EXPECT_EQ(h.room.members.size(), 1u);
        } else {
            EXPECT_TRUE(errors(sent).empty());
            EXPECT_EQ(h.room.members.size(), 2u);
        }
    }
}

TEST(RoomRules, HostConfiguresInTheLobby) {
    struct Case {
        const char* name;
        network::LobbyOptions options;
        bool accepted;
    };
    // Options are positional: course first, speed second, drift and stunt last. The rows sit on
    // the edges: speed 200 and 20000 pass but 199.9 does not, drift passes at 1.5 but not at 1.51,
    // and stunt may be negative zero because that compares equal to 0. NaN is refused, which a
    // test written only as "below the minimum" would miss.
    const Case cases[] = {
        {"speed 200", {3, 200.0f, true, false, 1.0f, 1.0f}, true},
        {"speed 20000", {3, 20000.0f, true, false, 1.0f, 1.0f}, true},
        {"speed 199.9", {3, 199.9f, true, false, 1.0f, 1.0f}, false},
        {"speed NaN", {3, NAN, true, false, 1.0f, 1.0f}, false},
        {"drift 1.5", {3, 400.0f, true, false, 1.5f, 1.0f}, true},
        {"drift 1.51", {3, 400.0f, true, false, 1.51f, 1.0f}, false},
        {"stunt 2", {3, 400.0f, true, false, 1.0f, 2.0f}, true},
        {"stunt -0", {3, 400.0f, true, false, 1.0f, -0.0f}, true},
        {"stunt -0.1", {3, 400.0f, true, false, 1.0f, -0.1f}, false},
        {"an arena", {17, 400.0f, true, false, 1.0f, 1.0f}, false},
        {"past the course list", {37, 400.0f, true, false, 1.0f, 1.0f}, false},
        {"the test course", {24, 400.0f, false, true, 0.5f, 0.5f}, true},
        {"an exotica track", {30, 400.0f, true, false, 1.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        // The host is made ready first, because an accepted change must clear the flag and a
        // refused one must leave it; without this both outcomes would look alike.
        h.send(host, cm::LobbyReady{true});
        h.step();
        ASSERT_TRUE(h.room.members.at(host).lobby_ready);
        const network::RaceConfig before = h.room.config;
        // Throws away the messages from joining and getting ready, so that the next take holds
        // only the answer to the configuration.
        h.take(host);
        h.send(host, cm::Configure{c.options});
        h.step();
        const auto sent = h.take(host);
        // Checked before the branch: values out of range are dropped without a notice, unlike a
        // course that some member cannot show.
        EXPECT_TRUE(errors(sent).empty());
        if (c.accepted) {
            EXPECT_EQ(options_of(h.room), c.options);
            EXPECT_FALSE(h.room.members.at(host).lobby_ready);
            // The options carry no class, so the one the room had must survive.
            EXPECT_EQ(h.room.config.class_, before.class_);
            // Every car is scaled again for the new speed.
            for (std::size_t i = 0; i < 8; ++i) {
                const auto index = rooms::catalogue_index(*h.room.catalogue, h.room.config.cars[i].id);
                ASSERT_TRUE(index);
                // Stats are derived from the catalogue entry, not from the car's current stats;
                // scaling those again would compound with each change of speed.
                EXPECT_EQ(h.room.config.cars[i].stats, rooms::room_car_stats((*h.room.catalogue)[*index], c.options.speed));
            }
            ASSERT_FALSE(only<sm::Lobby>(sent).empty());
            // The room may send the lobby more than once, so the last one has to hold the new
            // configuration.
            EXPECT_EQ(only<sm::Lobby>(sent).back().state.config, h.room.config);
        } else {
            EXPECT_EQ(h.room.config, before);
            EXPECT_TRUE(h.room.members.at(host).lobby_ready);
        }
    }
}

TEST(RoomRules, OnlyTheHostInTheLobbyConfigures) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(31, "CAR_B", "Guest"));
    const network::RaceConfig before = h.room.config;
    // Starts from the room's current options and changes the course to one the host may choose, so
    // a refusal can only come from who sent it or when.
    network::LobbyOptions wanted = options_of(h.room);
    wanted.course = 3;
    h.send(2, cm::Configure{wanted});
    h.send(2, cm::ConfigureAi{network::AiDifficulty::Expert});
    h.step();
    EXPECT_EQ(h.room.config, before);
    EXPECT_EQ(h.room.difficulty, network::AiDifficulty::Normal);

    // From here the sender is the host, and the running race is what blocks the change.
    h.launch_and_start(host);
    h.send(host, cm::Configure{wanted});
    h.send(host, cm::ConfigureAi{network::AiDifficulty::Expert});
    h.step();
    EXPECT_EQ(h.room.config.course, before.course);
    EXPECT_EQ(h.room.difficulty, network::AiDifficulty::Normal);
}

TEST(RoomRules, ACourseSomeMemberCannotShowIsRefused) {
    struct Case {
        const char* name;
        std::size_t guest_variant;
        std::uint64_t course;
        std::optional<Notice> notice;
    };
    // Builds 14 and 15 lie on either side of the test course, 16 and 17 on either side of the
    // exotica tracks. The host has build 31 throughout, so the guest alone decides.
    const Case cases[] = {
        {"test course, tricks build", 14, 24, Notice::ChooseTest},
        {"test course, flight build", 15, 24, std::nullopt},
        {"exotica track, fleet build", 16, 26, Notice::ChooseExotica},
        {"exotica track, exotica build", 17, 26, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.join(2, hello(c.guest_variant, "CAR_B"));
        // A ready guest shows whether the change went through: acceptance clears the flag, refusal
        // keeps it.
        h.send(2, cm::LobbyReady{true});
        h.step();
        h.take(host);
        h.take(2);
        network::LobbyOptions wanted = options_of(h.room);
        wanted.course = c.course;
        h.send(host, cm::Configure{wanted});
        h.step();
        if (c.notice) {
            // The notice goes to the host, who made the choice; the guest whose build is the
            // reason gets no error, as the last check confirms.
            EXPECT_EQ(errors(h.take(host)), std::vector<std::string>{rooms::notice_text(*c.notice)});
            EXPECT_EQ(h.room.config.course, 1u);
            EXPECT_TRUE(h.room.members.at(2).lobby_ready);
        } else {
            EXPECT_TRUE(errors(h.take(host)).empty());
            EXPECT_EQ(h.room.config.course, c.course);
            EXPECT_FALSE(h.room.members.at(2).lobby_ready);
        }
        EXPECT_TRUE(errors(h.take(2)).empty());
    }
}

TEST(RoomRules, LapAndStarRules) {
    namespace lr = network::lap_rule;
    using network::StarTarget;
    struct Case {
        const char* name;
        network::ClientMessage message;
        bool accepted;
        network::LapRule laps;
        StarTarget target;
    };
    // This room serves only to read the default options, so that the messages in the table change
    // nothing but laps and Star. Each case then runs in a room of its own.
    RoomHarness probe;
    const network::LobbyOptions o = options_of(probe.room);
    // A permanent Star needs infinite laps. With a count the message is still accepted, but the
    // target falls back to Off: count 3 with the flag set gives Off, and count 1 aimed at the host
    // gives Off too. The older message has just a flag, which becomes Everyone when laps are
    // infinite. Counts from 1 to 99 are valid; 0 and 100 refuse the whole message.
    const Case cases[] = {
        {"permanent star with a count", cm::ConfigureLaps{o, lr::Count{3}, true}, true, lr::Count{3}, StarTarget::Off},
        {"permanent star, infinite", cm::ConfigureLaps{o, lr::Infinite{}, true}, true, lr::Infinite{}, StarTarget::Everyone},
        {"count 0", cm::ConfigureStars{o, lr::Count{0}, StarTarget::Off}, false, {}, StarTarget::Off},
        {"count 100", cm::ConfigureStars{o, lr::Count{100}, StarTarget::Off}, false, {}, StarTarget::Off},
        {"count 1", cm::ConfigureStars{o, lr::Count{1}, StarTarget::Host}, true, lr::Count{1}, StarTarget::Off},
        {"count 99", cm::ConfigureStars{o, lr::Count{99}, StarTarget::Off}, true, lr::Count{99}, StarTarget::Off},
        {"host target", cm::ConfigureStars{o, lr::Infinite{}, StarTarget::Host}, true, lr::Infinite{}, StarTarget::Host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.send(host, c.message);
        h.step();
        if (c.accepted) {
            EXPECT_EQ(h.room.laps, c.laps);
            EXPECT_EQ(h.room.target, c.target);
            // The flag has to follow the target that was stored, not the one that was asked for.
            EXPECT_EQ(h.room.permanent_star, c.target != StarTarget::Off);
        } else {
            EXPECT_EQ(h.room.laps, network::LapRule{});
            EXPECT_EQ(h.room.target, StarTarget::Off);
        }
    }
}

TEST(RoomRules, RulesTheMembersCannotShowAreKeptWithANotice) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(0, "CAR_B"));   // knows no laps
    h.join(3, hello(9, "CAR_C"));   // laps, no targeted Star
    // Clears what joining sent, so that only the notices caused by the new rules are compared.
    h.take(2);
    h.take(3);
    h.send(host, cm::ConfigureStars{options_of(h.room), network::lap_rule::Infinite{}, network::StarTarget::Humans});
    h.step();
    // Unlike a course, a rule that some members cannot show is applied anyway, and those members
    // are told.
    EXPECT_EQ(h.room.target, network::StarTarget::Humans);
    // Build 0 lacks both features and gets two notices, with the Star before the laps; the
    // comparison fixes that order. Build 9 knows laps, so it gets the first alone.
    EXPECT_EQ(errors(h.take(2)), (std::vector<std::string>{rooms::notice_text(Notice::TargetedStar),
                                                           rooms::notice_text(Notice::CustomLaps)}));
    EXPECT_EQ(errors(h.take(3)), std::vector<std::string>{rooms::notice_text(Notice::TargetedStar)});
}

TEST(RoomRules, RuleMessagesByBuild) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));  // named, exotica, stars
    h.join(2, hello(9, "CAR_B"));              // laps only
    h.join(3, hello(0, "CAR_C"));              // neither
    h.join(4, hello(11, "MARIO"));             // stars, no exotica
    // Joining has already sent rules to these clients, so the outbox is emptied to count one
    // broadcast exactly.
    h.clear_outbox();
    rooms::broadcast_room_rules(h.room);

    const auto first = h.take(host);
    // Stops here if the count is wrong, since the lines below index into the list. Getting a
    // message as the wrong type throws, so those reads also check the order: identities,
    // difficulty, Star rules, lobby.
    ASSERT_EQ(first.size(), 4u);
    for (const Sent& s : first) EXPECT_EQ(s.channel, 1);
    const auto identities = std::get<sm::Identities>(first[0].message).players;
    EXPECT_EQ(identities.size(), 4u);
    EXPECT_EQ(identities[0], (sm::Identity{0, "Host"}));
    // This guest sent no name, so the slot number plus one stands in for it.
    EXPECT_EQ(identities[1], (sm::Identity{1, "PLAYER 2"}));
    EXPECT_EQ(std::get<sm::AiDifficulty>(first[1].message).difficulty, network::AiDifficulty::Normal);
    EXPECT_EQ(std::get<sm::StarRules>(first[2].message), (sm::StarRules{network::LapRule{}, network::StarTarget::Off, 0}));
    EXPECT_TRUE(std::holds_alternative<sm::Lobby>(first[3].message));

    const auto laps = h.take(2);
    // Build 9 gets the laps message where newer builds get Star rules, followed by one more
    // message.
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(std::get<sm::Laps>(laps[0].message), (sm::Laps{network::LapRule{}, false}));
    const auto plain = h.take(3);
    ASSERT_EQ(plain.size(), 1u);
    const network::LobbyState lobby = std::get<sm::Lobby>(plain[0].message).state;
    // The lobby names the host by slot, 0, not by client id, which is 1.
    EXPECT_EQ(lobby.host, std::optional<std::uint64_t>{0});
    ASSERT_EQ(lobby.members.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lobby.members[i].slot, i);
    EXPECT_FALSE(lobby.launched);
    const auto stars = h.take(4);
    // Star rules replace the laps message, so a build that knows both does not receive the laps
    // twice.
    EXPECT_EQ(only<sm::StarRules>(stars).size(), 1u);
    EXPECT_TRUE(only<sm::Laps>(stars).empty());
    EXPECT_TRUE(only<sm::AiDifficulty>(stars).empty());

    // A client whose greeting was refused still gets the lobby.
    h.connect(9);
    // An unknown car gets the greeting refused while the connection stays open, leaving a client
    // that is connected but not a member.
    h.send(9, hello(0, "nope"));
    h.step();
    h.clear_outbox();
    rooms::broadcast_room_rules(h.room);
    const auto refused = h.take(9);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sm::Lobby>(refused[0].message));
}

TEST(RoomRules, ActiveKartsAndThePermanentStar) {
    using network::StarTarget;
    // Both bytes hold one bit per slot, with slot 0 lowest, so members in slots 0 and 4 make 0x11.
    // With computer karts on, all eight are active, and those not driven by members are 0xFF
    // without 0x11, which is 0xEE. With them off, aiming the Star at computer karts leaves the
    // mask empty.
    struct Case {
        const char* name;
        bool ai;
        StarTarget target;
        std::uint8_t active;
        std::uint8_t mask;
    };
    // Members in slots 0 and 4; the host is in slot 0.
    const Case cases[] = {
        {"ai off", false, StarTarget::Off, 0x11, 0x00},
        {"ai off, everyone", false, StarTarget::Everyone, 0x11, 0x11},
        {"ai off, computer karts", false, StarTarget::Ai, 0x11, 0x00},
        {"ai on, computer karts", true, StarTarget::Ai, 0xFF, 0xEE},
        {"ai on, humans", true, StarTarget::Humans, 0xFF, 0x11},
        {"ai on, host", true, StarTarget::Host, 0xFF, 0x01},
        {"ai on, everyone", true, StarTarget::Everyone, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        for (ClientId id : {2, 3, 4, 5}) h.join(id, hello(0, "CAR_B"));
        // Five clients fill slots 0 to 4, then the middle three leave. The gap is intended: it
        // shows that slots are not closed up, so a mask built by counting members instead of
        // reading their slots would fail.
        for (ClientId id : {2, 3, 4}) rooms::remove_room_member(h.room, id);
        ASSERT_EQ(rooms::member_slots(h.room.members), (std::vector<std::uint64_t>{0, 4}));
        h.room.config.ai = c.ai;
        h.room.target = c.target;
        // The fields above were set directly, so nothing reaches the race until this call
        // recomputes the active karts and the mask.
        rooms::refresh_room_slots(h.room);
        std::uint8_t active = 0;
        // Packs the eight flags into one byte for comparison with the row.
        for (std::size_t i = 0; i < 8; ++i) active |= h.room.race.active[i] ? (1u << i) : 0;
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(h.room.star_mask, c.mask);
        EXPECT_EQ(h.room.race.star_mask, c.mask);
        EXPECT_EQ(h.room.race.star_on, c.mask != 0);
        // The shift binds tighter than the mask, so this reads bit i. It checks karts outside the
        // mask as well: their Star must stay below 2.
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(h.room.race.karts[i].star >= 2.0f, (c.mask >> i & 1) != 0);
        EXPECT_EQ(h.room.race.focus, std::optional<std::size_t>{0});

        // Off again: the held-open Stars go.
        h.room.target = StarTarget::Off;
        // The same room is refreshed a second time, so Stars granted above have to be taken back
        // to exactly 0, not just left to run out.
        rooms::refresh_room_slots(h.room);
        for (const race::RaceKart& k : h.room.race.karts) EXPECT_EQ(k.star, 0.0f);
    }
}

}  // namespace
