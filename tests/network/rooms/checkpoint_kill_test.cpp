// A server killed at once (SIGKILL, TerminateProcess on Windows) while it
// writes its checkpoint, again and again: every restart must find a whole
// checkpoint and restore it.

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "network/rooms/checkpoint.hpp"
#include "platform/files.hpp"
#include "server_rig.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RoomCheckpointKill, EveryRestartRestoresAWholeCheckpoint) {
    support::TempDir dir;
    const fs::path path = dir.path() / "server-rooms.bin";
    {
        // 32 rooms, so each save has a good deal to write.
        rig::ServerRig seed;
        for (std::uint64_t id = 2; id <= 32; ++id) seed.server.rooms.emplace(id, rooms::make_room(seed.server, "Room"));
        seed.server.state_path = path;
        ASSERT_TRUE(rooms::save_room_checkpoint(seed.server).ok());
    }

    std::mt19937 rng(26);
    int kills = 0;
    int during_a_save = 0;  // the sibling file was there: the kill came between its creation and the rename
    while (kills < 200 && !(kills >= 40 && during_a_save >= 20)) {
        SCOPED_TRACE(testing::Message() << "start " << kills + 1);
        support::RunningProgram server(ROOM_SERVER_CHILD_PATH, {path.string()});
        ASSERT_TRUE(server.wait_for_output("serving", 60s)) << server.err();
        EXPECT_NE(server.out().find("Restored 32 rooms;"), std::string::npos);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
        server.kill();
        ASSERT_TRUE(server.wait().killed);
        ++kills;
        if (fs::exists(rooms::checkpoint_staging_path(path))) ++during_a_save;
    }
    RecordProperty("kills", kills);
    RecordProperty("kills_during_a_save", during_a_save);
    EXPECT_GT(during_a_save, 0) << "no kill came during a save in " << kills << " starts";

    const auto cp = rooms::decode_checkpoint(*platform::read_file(path));
    ASSERT_TRUE(cp.ok()) << cp.error().short_form();
    EXPECT_EQ(cp->rooms.size(), 32u);
}

}  // namespace
