/*
 * Starts the dedicated server from its command line and runs the tick loop. The options are parsed
 * and the server started first; the room limit and the saved rooms follow, and only then is the
 * listening address announced. The loop ends when a tick or the final save fails, or when the run
 * time is over.
 */
#include "network/rooms/dedicated_server.hpp"

#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/parse.hpp"
#include "base/text.hpp"
#include "network/rooms/checkpoint.hpp"
#include "network/rooms/server_tick.hpp"
#include "network/socket_address.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::rooms {

namespace {

constexpr std::string_view default_bind = "0.0.0.0:5000";
constexpr std::size_t default_course = 23;
constexpr float default_speed = 400.0f;

void print_line(std::string_view line) {
    fmt::print("{}\n", line);
    // Output to a pipe or file is buffered in blocks, so without the flush a line could stay
    // unseen for long.
    std::fflush(stdout);
}

}  // namespace

base::Result<std::filesystem::path> default_room_state_path() {
    TRY_ASSIGN(const std::filesystem::path folder, platform::resolve_settings_folder());
    return folder / "server-rooms.bin";
}

base::Status serve_rooms(RoomServer& server, std::optional<float> run_time, const Pause& pause) {
    using clock = std::chrono::steady_clock;
    // An empty pause means a real sleep of the thread. The wait below goes by the clock, so a
    // pause that returns early is simply called again.
    const Pause sleep = pause ? pause : [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    const clock::time_point start = clock::now();
    clock::time_point previous = start;
    for (;;) {
        const clock::time_point now = clock::now();
        // A slow tick is followed by a longer step, not a skipped one; the server caps the step itself.
        TRY_STATUS(tick_room_server(server, now - previous));
        // Tested after the tick and with a new clock reading, so the tick's own time counts and
        // even a run time of 0 gets one tick.
        if (run_time && std::chrono::duration<float>(clock::now() - start).count() >= *run_time) {
            // Saves what changed since the last checkpoint; if that fails, the error is returned
            // and the stop message is not printed.
            TRY_STATUS(save_room_checkpoint(server));
            server.console->flush();
            print_line("Room state saved; server stopped.");
            return base::ok();
        }
        // A sleep may end early (Windows timers are coarse), and the next tick
        // must not: the clock is read again until the period is over.
        const clock::time_point next = now + server_tick_period;
        for (clock::time_point t = clock::now(); t < next; t = clock::now()) sleep(next - t);
        // The next step is measured from the start of this tick, so it covers both the tick's work
        // and the sleep.
        previous = now;
    }
}

base::Status run_dedicated_server(const platform::Arguments& args, std::shared_ptr<const world::CourseSource> courses,
                                  const cruisn::CarSource& cars) {
    using platform::arg_value;
    TRY_ASSIGN(const network::SocketAddress bind,
               network::parse_socket_address(arg_value(args, "--bind").value_or(std::string(default_bind))));
    // For this and the other numeric options, a missing one keeps its default, while text that
    // does not parse ends the start with an error.
    std::size_t course = default_course;
    if (const auto text = arg_value(args, "--course")) {
        TRY_ASSIGN(const std::uint64_t n, base::parse_u64_or_error(*text));
        course = static_cast<std::size_t>(n);
    }
    float speed = default_speed;
    if (const auto text = arg_value(args, "--speed")) {
        TRY_ASSIGN(speed, base::parse_f32_or_error(*text));
    }
    std::optional<float> run_time;
    if (const auto text = arg_value(args, "--seconds")) {
        TRY_ASSIGN(run_time, base::parse_f32_or_error(*text));
    }

    print_line(fmt::format("Preparing DUNEVAR dedicated server course {}…", course));
    // `courses` is moved into the server below; this second shared pointer keeps the source at
    // hand for the course names.
    const std::shared_ptr<const world::CourseSource> source = courses;
    TRY_ASSIGN(RoomServer server, start_room_server(bind, std::move(courses), cars, course, speed));

    if (const auto text = arg_value(args, "--max-rooms")) {
        TRY_ASSIGN(const std::uint64_t n, base::parse_u64_or_error(*text));
        TRY_STATUS(set_max_rooms(server, n));
    }
    // With --no-state, the checkpoint is not read and no state path is set here.
    if (!platform::has_arg(args, "--no-state")) {
        std::filesystem::path path;
        if (const auto text = arg_value(args, "--state")) {
            // A path given by hand is used without resolving the settings folder, so a failure
            // there cannot stop the start.
            path = platform::path_from_text(*text);
        } else {
            TRY_ASSIGN(path, default_room_state_path());
        }
        TRY_STATUS(restore_room_checkpoint(server, path));
    }

    const std::vector<std::string> names = source->course_names();
    // An index past the end of the list gives an empty name in the line below.
    const std::string course_name = course < names.size() ? names[course] : std::string();
    print_line(fmt::format("DUNEVAR server listening on UDP {} | {} | {} MPH | {} rooms, 8 racers per room",
                           first_listen_address(server).text(), course_name, base::fixed(speed, 0),
                           server.max_rooms));
    return serve_rooms(server, run_time);
}

}  // namespace dunevar::rooms
