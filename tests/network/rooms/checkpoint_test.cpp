// The room checkpoint: its bytes, a save and restore that gives back every
// room as it was, the files a restore refuses (leaving the rooms as they
// were), the next room id, item-box timers and remembered players, and the
// write through the sibling file.

#include "network/rooms/checkpoint.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "items/shots.hpp"
#include "network/rooms/session.hpp"
#include "network/rooms/server_tick.hpp"
#include "platform/files.hpp"
#include "server_rig.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar;
using namespace rig;
namespace cm = network::client;
namespace fs = std::filesystem;

// The tests share one file name, so a case's checkpoint replaces the one before it in the same
// folder. Encoding has to accept a room that breaks the restore's rules, such as one with seven
// cars: RefusedRooms expects the refusal to come from reading the file back, not from writing it.
fs::path write_checkpoint(const support::TempDir& dir, const rooms::Checkpoint& cp) {
    auto bytes = rooms::encode_checkpoint(cp);
    EXPECT_TRUE(bytes.ok());
    return dir.write("server-rooms.bin", *bytes);
}

// Restores into a fresh server and says what came of it; the server's rooms
// are checked to be untouched by a refusal.
base::Status restore(const support::TempDir& dir, const rooms::Checkpoint& cp, ServerRig& r) {
    const fs::path path = write_checkpoint(dir, cp);
    // Taken before the restore runs, so that a refused file can be shown to have changed nothing,
    // not even the next room id.
    const rooms::Checkpoint before = rooms::room_checkpoint(r.server);
    // A successful restore prints a summary line. It is captured and dropped here to keep it out
    // of the test output; the test that checks the wording does its own capture.
    testing::internal::CaptureStdout();
    base::Status restored = rooms::restore_room_checkpoint(r.server, path);
    testing::internal::GetCapturedStdout();
    // After a refusal the state path must stay unset as well. A save without a path writes
    // nothing, so the server cannot later overwrite the file it refused.
    if (!restored.ok()) {
        EXPECT_EQ(rooms::room_checkpoint(r.server), before);
        EXPECT_FALSE(r.server.state_path);
    }
    return restored;
}

// A checkpoint that cannot be used names its file and the way out before the reason.
std::string damaged(const fs::path& path, std::string_view reason) {
    // Builds the full expected text, so the callers compare whole messages and a change to the
    // advice in the middle fails them too. The path goes through platform::path_text before it is
    // put in front.
    return fmt::format("{} (move the file aside, or start with --no-state, to start the server without rooms): {}",
                       platform::path_text(path), reason);
}

// Sets the two fields that the shot cases are about, the owner's slot and the path node, and
// leaves the rest at their defaults.
network::Shot shot(std::uint64_t owner, std::uint64_t node) {
    network::Shot s;
    s.owner = owner;
    s.node = node;
    return s;
}

// A checkpoint of a fresh server: the public room alone.
rooms::Checkpoint fresh_checkpoint() {
    // The server ends with this function; the checkpoint is returned by value and can be edited
    // freely by a test.
    ServerRig r;
    return rooms::room_checkpoint(r.server);
}

TEST(RoomCheckpoint, FileLayout) {
    rooms::Checkpoint cp = fresh_checkpoint();
    // 300 is 0x012C, too large for one byte, so it shows the longer number form: the marker 0xFB,
    // then the low byte 0x2C and the high byte 0x01. The small numbers after it, 1, 1 and 11, take
    // one byte each.
    cp.next_room_id = 300;
    const auto bytes = *rooms::encode_checkpoint(cp);
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DNVROOM1");
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.begin() + 14),
              (std::vector<std::uint8_t>{0xFB, 0x2C, 0x01, 1, 1, 11}));  // next id 300, one room, id 1, 11-byte name
    // The name's length byte sits at offset 13, so its 11 characters run from 14 up to 25.
    EXPECT_EQ(std::string(bytes.begin() + 14, bytes.begin() + 25), "Public room");
    EXPECT_EQ(*rooms::decode_checkpoint(bytes), cp);
}

// A server whose rooms hold a bit of everything: a named member, a running
// race with laps and shots, a room in its lobby with custom rules.
void busy_server(ServerRig& r) {
    Client& ann = r.connect();
    r.send(ann, flash_hello("CAR_B", "Ann", false));
    r.round_trip();
    rooms::Room& pub = r.server.rooms.at(1);
    // The flags are set by hand instead of going through a launch, so the race's lap target and
    // clock are set by hand below as well. A started race is what earns the room its wait for
    // reconnection after a restore; room 6 stays in its lobby for contrast.
    pub.launched = pub.started = true;
    pub.laps = network::lap_rule::Infinite{};
    pub.target = network::StarTarget::Everyone;
    // A remembered name with no connection behind it. It must survive the restore beside Ann, who
    // is a member when the checkpoint is taken.
    pub.humans["Gone"] = 5;
    pub.race.lap_target = std::numeric_limits<std::uint32_t>::max();
    pub.race.clock = 0.0f;
    r.ticks(600);  // five seconds of racing
    // The shot, the finish time and the box timer are set after the long run, so they live through
    // the one tick at the end and no more. A timer of 1.25 set before five seconds of racing would
    // have run out by the time of the save.
    race::spawn_shot(pub.race, network::shot_kind::Red{3}, {1.0f, 2.0f, 3.0f}, {}, 2, 4);
    pub.race.karts[4].finish = 41.5f;
    pub.cooldowns[1] = 1.25f;

    rooms::Room& six = r.server.rooms.emplace(6, rooms::make_room(r.server, "Six")).first->second;
    six.laps = network::lap_rule::Count{7};
    six.difficulty = network::AiDifficulty::Expert;
    six.config.drift = 1.5f;
    // Higher than the largest id plus one, which is 7 here, so the restore has to keep the saved
    // number and cannot get away with working it out from the rooms.
    r.server.next_room_id = 9;
    r.tick();
}

TEST(RoomCheckpoint, SaveAndRestoreGiveBackEveryRoom) {
    support::TempDir dir;
    ServerRig a;
    busy_server(a);
    // The folder "nested" does not exist yet, so the save has to create it.
    a.server.state_path = dir.path() / "nested" / "server-rooms.bin";
    ASSERT_TRUE(rooms::save_room_checkpoint(a.server).ok());
    // No tick runs between the save and this copy, so it equals what the file holds.
    const rooms::Checkpoint saved = rooms::room_checkpoint(a.server);
    // Makes sure the comparison below covers a lap time or a shot and does not pass on empty
    // lists.
    ASSERT_GT(saved.rooms[0].karts[0].lap_times.size() + saved.rooms[0].shots.size(), 0u);

    ServerRig b;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rooms::restore_room_checkpoint(b.server, *a.server.state_path).ok());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Restored 2 rooms; active races wait briefly for reconnection\n"), std::string::npos) << out;

    EXPECT_EQ(rooms::room_checkpoint(b.server), saved);
    // The restore takes over the path it read from, so later saves go back to the same file.
    EXPECT_EQ(b.server.state_path, a.server.state_path);
    EXPECT_EQ(b.server.next_room_id, 9u);
    const rooms::Room& pub = b.server.rooms.at(1);
    // The running race waits 20 seconds for its racers. Connections do not survive a restart, so
    // the room has no members, and Ann is now a remembered name that points to her old slot.
    EXPECT_EQ(pub.reconnect_wait, 20.0f);
    EXPECT_TRUE(pub.members.empty());
    EXPECT_EQ(pub.humans.at("Ann"), a.server.rooms.at(1).members.begin()->second.slot);
    EXPECT_EQ(pub.humans.at("Gone"), 5u);
    EXPECT_TRUE(pub.permanent_star);
    // Room 6 was in its lobby, with no race to hold back, so it gets no wait.
    EXPECT_EQ(b.server.rooms.at(6).reconnect_wait, 0.0f);
    EXPECT_EQ(b.server.rooms.at(6).race.difficulty, network::AiDifficulty::Expert);
    // Each kart races the car the file names.
    for (std::size_t i = 0; i < 8; ++i) {
        // A kart holds its car as an index into the room's catalogue, while the file holds the
        // car's id. The ids are compared because they are what must match across servers.
        EXPECT_EQ((*pub.catalogue)[pub.race.karts[i].entry.car].id, saved.rooms[0].config.cars[i].id);
    }

    // The restored race runs on, and its racers come back to their karts.
    const std::uint64_t ann_slot = pub.humans.at("Ann");
    // Ten ticks are a small part of the 20 seconds, at 120 ticks a second. Ann then returns on a
    // new connection, so it is her name that leads back to the remembered slot.
    b.ticks(10);
    Client& back = b.connect();
    b.send(back, flash_hello("CAR_B", "Ann", true, 1));
    b.round_trip();
    ASSERT_TRUE(b.server.rooms.at(1).members.contains(back.id));
    EXPECT_EQ(b.server.rooms.at(1).members.at(back.id).slot, ann_slot);
}

// A first start has no file yet, and that counts as success. The path is still taken over, so the
// first save creates the file, and the public room stays as the server made it.
TEST(RoomCheckpoint, MissingFileRestoresNothing) {
    support::TempDir dir;
    ServerRig r;
    const fs::path path = dir.path() / "none.bin";
    ASSERT_TRUE(rooms::restore_room_checkpoint(r.server, path).ok());
    EXPECT_EQ(r.server.state_path, path);
    EXPECT_EQ(r.server.rooms.size(), 1u);
}

TEST(RoomCheckpoint, RefusedFiles) {
    support::TempDir dir;
    const rooms::Checkpoint good = fresh_checkpoint();
    const auto good_bytes = *rooms::encode_checkpoint(good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // A whole, valid checkpoint with one zero byte after it: the reader must use up the file
    // exactly and not ignore what is left over.
    std::vector<std::uint8_t> trailing = good_bytes;
    trailing.push_back(0);
    const std::vector<std::uint8_t> truncated(good_bytes.begin(), good_bytes.begin() + good_bytes.size() / 2);
    const Case cases[] = {
        {"truncated", truncated, "unexpected end of input"},
        {"only the magic", {'D', 'N', 'V', 'R', 'O', 'O', 'M', '1'}, "unexpected end of input"},
        {"a byte too many", trailing, "Slice had bytes remaining after deserialization"},
        {"empty", {}, "unexpected end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRig r;
        const fs::path path = dir.write("server-rooms.bin", c.bytes);
        const auto restored = rooms::restore_room_checkpoint(r.server, path);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().short_form(), damaged(path, c.error));
        EXPECT_FALSE(r.server.state_path);
    }
    {
        SCOPED_TRACE("oversized");
        ServerRig r;
        const fs::path path = dir.write("big.bin", good_bytes);
        // Growing the file keeps the valid bytes at its start, and the size is one byte past the
        // limit. The expected reason is the size, not the leftover bytes that the case above
        // reports.
        fs::resize_file(path, rooms::checkpoint_limit + 1);
        const auto restored = rooms::restore_room_checkpoint(r.server, path);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().short_form(), damaged(path, "room checkpoint is oversized"));
    }
}

TEST(RoomCheckpoint, RefusedRooms) {
    support::TempDir dir;
    const rooms::Checkpoint good = fresh_checkpoint();
    using Edit = std::function<void(rooms::Checkpoint&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* error;
    };
    // Turns an edit of one room into an edit of the checkpoint, applied to the public room. The
    // inner function is captured by value because the returned edit outlives this call.
    const auto first = [](std::function<void(rooms::SavedRoom&)> f) {
        return Edit([f](rooms::Checkpoint& cp) { f(cp.rooms[0]); });
    };
    // The first message is for faults of the checkpoint as a whole: its magic, the number of
    // rooms, or no public room. The second is for values inside a room, and for an id that leaves
    // no next one.
    const char* unsupported = "unsupported room checkpoint";
    const char* invalid = "invalid saved room";
    // Many values lie one step past a limit whose last good value is in AcceptedEdges: speed 199
    // against 200, 100 laps against 99, node 40 against 39, 1024 shots against 1023. A best node
    // of 1 << 40 would turn into 0 if cut to 32 bits. A deflected shot carries a flag in its node
    // number, so the index under the flag must be checked too. The last two courses pass the range
    // check and fail later, with reasons of their own.
    const Case cases[] = {
        {"magic", [](rooms::Checkpoint& cp) { cp.magic[7] = '2'; }, unsupported},
        {"33 rooms",
         [](rooms::Checkpoint& cp) {
             // Ids 2 to 33 join the public room, 33 in all. They differ from one another, so the
             // count is the one thing wrong and the duplicate check has no part in it.
             for (std::uint64_t id = 2; id <= 33; ++id) {
                 cp.rooms.push_back(cp.rooms[0]);
                 cp.rooms.back().id = id;
             }
         },
         unsupported},
        {"no public room", first([](rooms::SavedRoom& s) { s.id = 2; }), unsupported},
        {"public room twice", [](rooms::Checkpoint& cp) { cp.rooms.push_back(cp.rooms[0]); }, "duplicate saved room"},
        {"arena", first([](rooms::SavedRoom& s) { s.config.course = 17; }), invalid},
        {"course past the list", first([](rooms::SavedRoom& s) { s.config.course = 37; }), invalid},
        {"speed 199", first([](rooms::SavedRoom& s) { s.config.speed = 199.0f; }), invalid},
        {"speed NaN", first([](rooms::SavedRoom& s) { s.config.speed = NAN; }), invalid},
        {"drift 1.6", first([](rooms::SavedRoom& s) { s.config.drift = 1.6f; }), invalid},
        {"stunt -0.1", first([](rooms::SavedRoom& s) { s.config.stunt = -0.1f; }), invalid},
        {"stunt infinite", first([](rooms::SavedRoom& s) { s.config.stunt = INFINITY; }), invalid},
        {"laps 0", first([](rooms::SavedRoom& s) { s.laps = network::lap_rule::Count{0}; }), invalid},
        {"laps 100", first([](rooms::SavedRoom& s) { s.laps = network::lap_rule::Count{100}; }), invalid},
        {"seven cars", first([](rooms::SavedRoom& s) { s.config.cars.pop_back(); }), invalid},
        {"nine karts", first([](rooms::SavedRoom& s) { s.karts.push_back(s.karts[0]); }), invalid},
        {"finishes", first([](rooms::SavedRoom& s) { s.finishes.pop_back(); }), invalid},
        {"sides", first([](rooms::SavedRoom& s) { s.sides.clear(); }), invalid},
        {"active", first([](rooms::SavedRoom& s) { s.active.push_back(true); }), invalid},
        {"items", first([](rooms::SavedRoom& s) { s.items.pop_back(); }), invalid},
        {"1024 shots", first([](rooms::SavedRoom& s) { s.shots.resize(1024); }), invalid},
        {"nine humans", first([](rooms::SavedRoom& s) { s.humans.resize(9); }), invalid},
        {"unknown car", first([](rooms::SavedRoom& s) { s.config.cars[3].id = "BUS"; }), invalid},
        {"kart node", first([](rooms::SavedRoom& s) { s.karts[2].node = 40; }), invalid},
        {"kart best node", first([](rooms::SavedRoom& s) { s.karts[2].best_node = 1ull << 40; }), invalid},
        {"kart safe node", first([](rooms::SavedRoom& s) { s.karts[7].safe.node = 40; }), invalid},
        {"shot owner", first([](rooms::SavedRoom& s) { s.shots.push_back(shot(8, 0)); }), invalid},
        {"shot node", first([](rooms::SavedRoom& s) { s.shots.push_back(shot(0, 40)); }), invalid},
        {"deflected shot past the path",
         first([](rooms::SavedRoom& s) { s.shots.push_back(shot(0, items::deflected_flag | 40)); }),
         invalid},
        {"largest id without a successor",
         [](rooms::Checkpoint& cp) {
             // The next room id must be above every saved id, and nothing follows the largest
             // 64-bit number.
             cp.rooms.push_back(cp.rooms[0]);
             cp.rooms.back().id = std::numeric_limits<std::uint64_t>::max();
         },
         invalid},
        {"course that cannot be built", first([](rooms::SavedRoom& s) { s.config.course = 5; }),
         "course 5 cannot be built"},
        {"course without laps", first([](rooms::SavedRoom& s) { s.config.course = 6; }), "choose a race course"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so a fault cannot carry over into the next one.
        rooms::Checkpoint cp = good;
        c.edit(cp);
        ServerRig r;
        const auto restored = restore(dir, cp, r);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().short_form(), damaged(dir.path() / "server-rooms.bin", c.error));
    }
}

TEST(RoomCheckpoint, AcceptedEdges) {
    support::TempDir dir;
    const rooms::Checkpoint good = fresh_checkpoint();
    using Edit = std::function<void(rooms::SavedRoom&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    // The limits themselves, both ends included. The test path has 40 nodes, so 39 is the last
    // index, and a stunt value of -0 passes because it compares equal to 0.
    const Case cases[] = {
        {"speed 200", [](rooms::SavedRoom& s) { s.config.speed = 200.0f; }},
        {"speed 20000", [](rooms::SavedRoom& s) { s.config.speed = 20000.0f; }},
        {"drift 0 and stunt 2", [](rooms::SavedRoom& s) { s.config.drift = 0.0f, s.config.stunt = 2.0f; }},
        {"drift 1.5 and stunt -0", [](rooms::SavedRoom& s) { s.config.drift = 1.5f, s.config.stunt = -0.0f; }},
        {"99 laps", [](rooms::SavedRoom& s) { s.laps = network::lap_rule::Count{99}; }},
        {"1 lap", [](rooms::SavedRoom& s) { s.laps = network::lap_rule::Count{1}; }},
        {"endless", [](rooms::SavedRoom& s) { s.laps = network::lap_rule::Infinite{}; }},
        {"another course", [](rooms::SavedRoom& s) { s.config.course = 9; }},
        {"last path node", [](rooms::SavedRoom& s) { s.karts[0].node = s.karts[0].best_node = s.karts[0].safe.node = 39; }},
        {"deflected shot", [](rooms::SavedRoom& s) { s.shots.push_back(shot(7, items::deflected_flag | 39)); }},
        {"1023 shots", [](rooms::SavedRoom& s) { s.shots.resize(1023); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rooms::Checkpoint cp = good;
        c.edit(cp.rooms[0]);
        ServerRig r;
        const auto restored = restore(dir, cp, r);
        ASSERT_TRUE(restored.ok()) << restored.error().short_form();
        // The room must come back equal to what was written, so a value at a limit is kept as it
        // is and not adjusted.
        EXPECT_EQ(rooms::room_checkpoint(r.server).rooms[0], cp.rooms[0]);
    }
}

TEST(RoomCheckpoint, NextRoomId) {
    support::TempDir dir;
    struct Case {
        std::vector<std::uint64_t> ids;
        std::uint64_t saved_next;
        std::uint64_t next;
    };
    // The next id is the larger of the saved number and the highest room id plus one. Rooms up to
    // 7 with 3 saved give 8, since 3 could run into a room that exists; rooms up to 2 with 10
    // saved keep 10; the public room alone with 0 saved gives 2.
    const Case cases[] = {{{1, 2, 7}, 3, 8}, {{1, 2}, 10, 10}, {{1}, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        rooms::Checkpoint cp = fresh_checkpoint();
        for (std::uint64_t id : c.ids) {
            // The fresh checkpoint already holds room 1, and a second one would be refused as a
            // duplicate.
            if (id == 1) continue;
            cp.rooms.push_back(cp.rooms[0]);
            cp.rooms.back().id = id;
        }
        cp.next_room_id = c.saved_next;
        ServerRig r;
        ASSERT_TRUE(restore(dir, cp, r).ok());
        EXPECT_EQ(r.server.next_room_id, c.next);
        Client& cl = r.connect();
        r.send(cl, flash_hello("CAR_A", "Ann", true));
        r.round_trip();
        // Creates a room through the server's own call, to show that the restored number is the id
        // the next room really gets.
        rooms::create_room(r.server, cl.id);
        EXPECT_EQ(r.server.clients.at(cl.id).room, c.next);
    }
}

TEST(RoomCheckpoint, BoxTimersAndRememberedPlayers) {
    support::TempDir dir;
    rooms::Checkpoint cp = fresh_checkpoint();
    rooms::SavedRoom& s = cp.rooms[0];
    // The cases below depend on this course having two item boxes.
    ASSERT_EQ(s.cooldowns.size(), 2u);
    // One timer for two boxes cannot be matched up, so the whole list is dropped and both boxes
    // start at 0; the 2.5 is not kept for the first.
    s.cooldowns = {2.5f};  // fewer than the course's boxes: fresh timers
    // Slots run from 0 to 7, so Bob's 8 is left out without refusing the file. Ann appears twice
    // and the later entry wins, which gives her slot 5. Cy shows that slot 0 is a real slot.
    s.humans = {{"Ann", 3}, {"Bob", 8}, {"Ann", 5}, {"Cy", 0}};
    ServerRig r;
    ASSERT_TRUE(restore(dir, cp, r).ok());
    const rooms::Room& pub = r.server.rooms.at(1);
    EXPECT_EQ(pub.cooldowns, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(pub.humans, (std::map<std::string, std::uint64_t>{{"Ann", 5}, {"Cy", 0}}));

    // This still edits the same checkpoint, through the reference. With as many timers as boxes
    // the values are kept, and no tick has run to count them down.
    s.cooldowns = {2.5f, 0.5f};
    ServerRig again;
    ASSERT_TRUE(restore(dir, cp, again).ok());
    EXPECT_EQ(again.server.rooms.at(1).cooldowns, (std::vector<float>{2.5f, 0.5f}));
}

TEST(RoomCheckpoint, SaveWritesThroughTheSiblingFile) {
    // The sibling lies in the same folder, so a rename can put it in place of the real file. Its
    // name comes from replacing the extension with ".bin.next", whether there was another
    // extension or none.
    EXPECT_EQ(rooms::checkpoint_staging_path("dir/server-rooms.bin"), fs::path("dir/server-rooms.bin.next"));
    EXPECT_EQ(rooms::checkpoint_staging_path("state"), fs::path("state.bin.next"));
    EXPECT_EQ(rooms::checkpoint_staging_path("a/b.dat"), fs::path("a/b.bin.next"));

    support::TempDir dir;
    ServerRig r;
    {
        SCOPED_TRACE("no path: nothing written");
        // A server without a state path treats a save as done and reports no error.
        EXPECT_TRUE(rooms::save_room_checkpoint(r.server).ok());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    const fs::path path = dir.path() / "server-rooms.bin";
    r.server.state_path = path;
    {
        // Where no link can be made (Wine), a plain first save.
        const bool links = support::can_create_symlinks();
        SCOPED_TRACE(links ? "a link planted at the sibling is replaced, not followed" : support::no_symlinks);
        // One byte long, so its size tells whether the save wrote through the link: a checkpoint
        // is far longer.
        const fs::path elsewhere = dir.write("elsewhere", std::vector<std::uint8_t>{7});
        if (links) fs::create_symlink(elsewhere, rooms::checkpoint_staging_path(path));
        ASSERT_TRUE(rooms::save_room_checkpoint(r.server).ok());
        EXPECT_EQ(fs::file_size(elsewhere), 1u);
        // symlink_status looks at the name itself, where a plain exists would follow a link and
        // report on its target. Neither a link nor a file may be left there after the save.
        EXPECT_FALSE(fs::exists(fs::symlink_status(rooms::checkpoint_staging_path(path))));
        EXPECT_EQ(*rooms::decode_checkpoint(*platform::read_file(path)), rooms::room_checkpoint(r.server));
    }
    {
        SCOPED_TRACE("a save past the size limit keeps the earlier file");
        const auto before = *platform::read_file(path);
        // 1,100,000 four-byte lap times on each of eight karts come to 35.2 million bytes, enough
        // to pass the limit.
        for (race::RaceKart& k : r.server.rooms.at(1).race.karts) k.lap_times.assign(1'100'000, 1.0f);
        const auto saved = rooms::save_room_checkpoint(r.server);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().short_form(), "the size limit has been reached");
        // The failed save must leave the last good checkpoint byte for byte as it was, so a
        // restart still has something to restore.
        EXPECT_EQ(*platform::read_file(path), before);
    }
}

}  // namespace
