// Two game clients against a real room server on the loopback interface,
// through the client system and the client network step: both join, the
// host launches course 24, both race with scripted inputs while their
// predicted karts are held against the server's, then the server restarts
// from its checkpoint and both clients find their room again.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "game/online/multiplayer_client.hpp"
#include "games/mk64/catalogue.hpp"
#include "network/client_step.hpp"
#include "network/rooms/checkpoint.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/server_tick.hpp"
#include "support/fake_sources.hpp"
#include "support/temp_dir.hpp"
#include "world/collision_world.hpp"

namespace {

using namespace dunevar;
using game::Screen;

constexpr std::size_t test_course = 24;
constexpr float frame = 1.0f / 60.0f;
constexpr auto frame_ns = std::chrono::nanoseconds(16'666'667);
// Frames of simulated time a phase may take before the test gives up.
constexpr int phase_frames = 60 * 40;

struct Player {
    game::NetworkClient client;
    game::RaceRequest request;
    Screen screen = Screen::Menu;
    std::optional<race::Race> race;
    std::vector<std::string> statuses;  // every status text seen, in order, without repeats
    bool quick_joined = false;
};

class Loopback {
public:
    Loopback() : courses_(support::own_courses()) {
        start_server(std::nullopt);
        content_.source = courses_;
        content_.track_names = mk64::mk64_course_names();
        content_.cars = *server_->tmpl.catalogue;
        endpoint_.address = rooms::first_listen_address(*server_).text();
        endpoint_.settings_folder = dir_.path();
        world_ = std::make_shared<const world::CollisionWorld>(course_world());
    }

    Player join(const std::string& car) {
        Player p;
        p.client.auto_connect = true;
        const auto found = std::find_if(content_.cars.begin(), content_.cars.end(),
                                        [&](const world::CarEntry& e) { return e.id == car; });
        if (found == content_.cars.end()) throw std::runtime_error("no car " + car);
        p.request.car = static_cast<std::uint64_t>(found - content_.cars.begin());
        return p;
    }

    // One frame: the server's tick, then each player's client system, its
    // screen changes, the lobby's buttons and the race step.
    void run_frame(std::vector<Player*> players, int frame_number) {
        if (server_) {
            const base::Status ticked = rooms::tick_room_server(*server_, frame_ns);
            ASSERT_TRUE(ticked.ok()) << ticked.error().short_form();
        }
        for (Player* p : players) run_client(*p, frame_number);
        // The connect threads and the sockets run in real time.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    bool run_until(std::vector<Player*> players, const std::function<bool()>& done,
                   const std::function<void()>& each_frame = {}) {
        for (int i = 0; i < phase_frames; ++i) {
            run_frame(players, frames_++);
            if (each_frame) each_frame();
            if (done()) return true;
        }
        return false;
    }

    // The server goes away with every connection and comes back on the same
    // port from the checkpoint it wrote.
    void restart_server() {
        ASSERT_TRUE(rooms::save_room_checkpoint(*server_).ok());
        const network::SocketAddress address = rooms::first_listen_address(*server_);
        server_.reset();
        start_server(address);
        testing::internal::CaptureStdout();
        const base::Status restored = rooms::restore_room_checkpoint(*server_, dir_.path() / "rooms.bin");
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(restored.ok()) << restored.error().short_form();
    }

    rooms::RoomServer& server() { return *server_; }

private:
    void start_server(std::optional<network::SocketAddress> address) {
        testing::internal::CaptureStdout();
        auto started = rooms::start_room_server(address.value_or(network::SocketAddress{network::IpAddress::v4(127, 0, 0, 1), 0}),
                                                courses_, support::FakeCars(false), test_course, 400.0f);
        testing::internal::GetCapturedStdout();
        if (!started.ok()) throw std::runtime_error(started.error().short_form());
        server_.emplace(std::move(started).value());
        server_->state_path = dir_.path() / "rooms.bin";
    }

    world::CollisionWorld course_world() const {
        auto course = courses_->build_course(test_course);
        if (!course.ok()) throw std::runtime_error(course.error().short_form());
        return world::build_collision_world(*course);
    }

    // What the game's race screen sets up: the configured cars on the course's grid.
    race::Race client_race(const network::RaceConfig& config) const {
        auto roster = rooms::resolve_car_ids(config.cars, content_.cars);
        if (!roster.ok()) throw std::runtime_error(roster.error().short_form());
        auto made = race::new_race(world_, *roster, config.class_, 3.0f);
        if (!made.ok()) throw std::runtime_error(made.error().short_form());
        return std::move(made).value();
    }

    void run_client(Player& p, int frame_number) {
        game::ClientFrame f{.dt = frame,
                            .content = content_,
                            .screen = p.screen,
                            .request = p.request,
                            .endpoint = endpoint_,
                            .hold_screenshot_lobby = true,
                            .next_screen = std::nullopt,
                            .line = {}};
        game::step_multiplayer_client(p.client, f);
        if (p.statuses.empty() || p.statuses.back() != p.client.status) p.statuses.push_back(p.client.status);
        if (f.next_screen == Screen::Loading) {
            // The loading screen has nothing to load here: straight on to the race.
            p.race = client_race(*p.client.connection->session.config);
            p.screen = Screen::Race;
        } else if (f.next_screen == Screen::Menu) {
            p.screen = Screen::Menu;
            p.race.reset();
        }
        if (!p.client.connected()) return;
        network::ClientSession& s = p.client.connection->session;

        // The room browser's Quick Join, once the room list is shown.
        if (!s.room && p.client.connection->directory && !p.quick_joined) {
            (void)network::send_quick_join(s);
            p.quick_joined = true;
        }
        if (p.screen == Screen::Menu && s.slot && s.lobby && !s.lobby->launched) {
            (void)network::send_lobby_ready(s, true);
            const bool all_ready = std::all_of(s.lobby->members.begin(), s.lobby->members.end(),
                                               [](const network::LobbyMember& m) { return m.ready; });
            if (s.lobby->host == s.slot && s.lobby->members.size() == 2 && all_ready) (void)network::send_launch(s);
        }
        if (p.screen == Screen::Race && p.race) {
            kart::KartInput in;
            in.throttle = 1.0f;
            in.steer = 0.3f * std::sin(static_cast<float>(frame_number) * 0.05f);
            in.nitro = frame_number % 240 < 30;
            network::step_client_network(s, *p.race, frame, in, false);
        }
    }

    support::TempDir dir_;
    std::shared_ptr<support::FakeCourseSource> courses_;
    std::optional<rooms::RoomServer> server_;
    game::GameContent content_;
    game::ServerEndpoint endpoint_;
    std::shared_ptr<const world::CollisionWorld> world_;
    int frames_ = 0;
};

bool racing(const Player& p) {
    return p.screen == Screen::Race && p.client.welcomed() && p.client.connection->session.started && p.race &&
           p.race->clock > 0.5f;
}

// How far the client's predicted kart stands from the server's own.
float prediction_error(Loopback& rig, const Player& p) {
    const network::ClientSession& s = p.client.connection->session;
    const rooms::Room& room = rig.server().rooms.at(*s.room);
    const std::size_t slot = static_cast<std::size_t>(*s.slot);
    return glm::length(p.race->karts[slot].pos - room.race.karts[slot].pos);
}

TEST(MultiplayerLoopback, TwoClientsRaceAndFindTheirRoomAfterAServerRestart) {
    Loopback rig;
    Player a = rig.join("CAR_A");
    Player b = rig.join("CAR_B");
    const std::vector<Player*> both{&a, &b};

    ASSERT_TRUE(rig.run_until(both, [&] { return a.client.welcomed() && b.client.welcomed(); }))
        << a.client.status << " / " << b.client.status;
    const network::ClientSession& sa = a.client.connection->session;
    const network::ClientSession& sb = b.client.connection->session;
    EXPECT_EQ(sa.room, sb.room);
    EXPECT_NE(sa.slot, sb.slot);

    // The host launches once both are ready; the race starts after the load grace and the countdown.
    ASSERT_TRUE(rig.run_until(both, [&] { return racing(a) && racing(b); }));
    EXPECT_EQ(rig.server().rooms.at(*sa.room).config.course, test_course);

    // Two seconds of racing with the predicted karts held against the server's.
    float worst = 0.0f;
    float travelled = 0.0f;
    const glm::vec3 start = a.race->karts[*sa.slot].pos;
    int raced = 0;
    ASSERT_TRUE(rig.run_until(
        both, [&] { return ++raced > 120; },
        [&] {
            for (const Player* p : both) worst = std::max(worst, prediction_error(rig, *p));
        }));
    travelled = glm::length(a.race->karts[*sa.slot].pos - start);
    EXPECT_GT(travelled, 200.0f);  // the karts really drive
    // The client runs a few frames ahead of the server (its inputs are on
    // their way): about a tenth of a second of driving at most.
    EXPECT_LT(worst, 60.0f) << "travelled " << travelled;

    const std::uint64_t room = *sa.room;
    rig.restart_server();
    ASSERT_TRUE(rig.run_until(both, [&] {
        return !a.client.reconnecting && !b.client.reconnecting && racing(a) && racing(b) &&
               a.client.connection->session.pending_snapshot == std::nullopt;
    })) << a.client.status << " / " << b.client.status;
    for (const Player* p : both) {
        EXPECT_NE(std::find(p->statuses.begin(), p->statuses.end(),
                            "Server reconnecting\u2026 Your room will resume automatically."),
                  p->statuses.end());
        EXPECT_EQ(p->client.connection->session.room, room);
        EXPECT_EQ(p->screen, Screen::Race);
    }

    // The race goes on from the checkpoint, and prediction holds again.
    worst = 0.0f;
    raced = 0;
    ASSERT_TRUE(rig.run_until(
        both, [&] { return ++raced > 60; },
        [&] {
            for (const Player* p : both) worst = std::max(worst, prediction_error(rig, *p));
        }));
    EXPECT_LT(worst, 60.0f);
}

}  // namespace
