// A room server that saves its checkpoint after every tick, as often as it
// can, so that a test may kill it at any point of a save: the dedicated
// server's own start, restore, tick and save, on the kit-loop courses.
//
//   room_server_child <checkpoint path>
//
// Prints "serving" once the checkpoint is restored. A checkpoint it refuses
// ends it with status 3, a failed tick or save with status 4; the error goes
// to standard error.

#include <cstdio>
#include <memory>

#include "network/rooms/checkpoint.hpp"
#include "network/rooms/dedicated_server.hpp"
#include "network/rooms/server_tick.hpp"
#include "platform/files.hpp"
#include "support/fake_sources.hpp"

int main(int argc, char** argv) {
    using namespace dunevar;
    if (argc != 2) {
        std::fputs("usage: room_server_child <checkpoint path>\n", stderr);
        return 2;
    }
    auto started = rooms::start_room_server({network::IpAddress::v4(127, 0, 0, 1), 0},
                                            std::make_shared<support::FakeCourses>(), support::FakeCars(), 1, 400.0f);
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.error().short_form().c_str());
        return 3;
    }
    rooms::RoomServer& server = *started;
    if (auto restored = rooms::restore_room_checkpoint(server, platform::path_from_text(argv[1])); !restored.ok()) {
        std::fprintf(stderr, "%s\n", restored.error().short_form().c_str());
        return 3;
    }
    std::puts("serving");
    std::fflush(stdout);
    for (;;) {
        auto ticked = rooms::tick_room_server(server, rooms::server_tick_period);
        if (ticked.ok()) ticked = rooms::save_room_checkpoint(server);
        if (!ticked.ok()) {
            std::fprintf(stderr, "%s\n", ticked.error().short_form().c_str());
            return 4;
        }
    }
}
