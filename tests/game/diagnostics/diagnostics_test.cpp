// The diagnostics panel: its text with and without the renderer's adapter,
// hardware report and updater text, the network line, F2 (consumed), the
// first frame in diagnostics mode, the frame rate and the five-second log.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "game/diagnostics/diagnostics.hpp"
#include "game/game_test_app.hpp"
#include "network/transport.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game;
using engine::KeyCode;

// Calls the text builder directly with made-up facts, so no app or renderer is needed. Comparing
// the whole string catches a stray blank line where the hardware or update text is empty, and the
// "everything" row fixes the order of the parts. A hardware text with several lines goes in as it
// is.
TEST(DiagnosticsPanel, TextLeavesNoBlankLinesForEmptyParts) {
    engine::RenderAdapterInfo adapter{"llvmpipe (LLVM 15.0.6, 256 bits)", engine::DeviceType::Cpu,
                                      engine::RenderBackendKind::Gl, "Mesa", "4.5 (Core Profile) Mesa 22.3.6"};
    struct Case {
        const char* name;
        const engine::RenderAdapterInfo* adapter;
        std::string hardware;
        std::string update;
        std::string expected;
    };
    const Case cases[] = {
        {"bare", nullptr, "", "",
         "DUNEVAR 2026.10.13-r27 | F2 close\nGraphics adapter not available\n59.9 FPS | Scene: Race | Performance: "
         "ON [F7]\nChoose your car.\nLog: /s/last-launch.log"},
        {"everything", &adapter, "GPU A\nGPU B", "Up to date",
         "DUNEVAR 2026.10.13-r27 | F2 close\nSelected renderer: llvmpipe (LLVM 15.0.6, 256 bits)\nDevice: Cpu | "
         "Backend: Gl\nRenderer driver: Mesa 4.5 (Core Profile) Mesa 22.3.6\nGPU A\nGPU B\n59.9 FPS | Scene: Race | "
         "Performance: ON [F7]\nChoose your car.\nUpdate: Up to date\nLog: /s/last-launch.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh facts for every row, so the adapter and texts of one row can't leak into the next.
        DiagnosticsFacts facts;
        facts.adapter = c.adapter;
        facts.hardware = c.hardware;
        // Shown with one decimal, so 59.94 must come out as 59.9.
        facts.fps = 59.94f;
        facts.screen = Screen::Race;
        facts.performance = true;
        facts.network = "Choose your car.";
        facts.update = c.update;
        facts.log_path = "/s/last-launch.log";
        EXPECT_EQ(diagnostics_panel_text(facts), c.expected);
    }
}

// Checks the three states of the line in turn: no connection, where the client's status text is
// shown as it is; a new session with nothing assigned; and a session in a launched race.
TEST(DiagnosticsPanel, NetworkLineFollowsTheConnection) {
    NetworkClient client;
    client.status = "Could not connect: refused";
    EXPECT_EQ(diagnostics_network_line(client), "Could not connect: refused");

    auto transport = dunevar::network::ClientTransport::bind();
    // The transport's value is moved out just below, which is valid only if binding succeeded.
    ASSERT_TRUE(transport.ok());
    client.connection.emplace(dunevar::network::ClientSession(std::move(transport).value()));
    // The line ends in a blank because the room name follows a separator and is still empty.
    EXPECT_EQ(diagnostics_network_line(client), "player None, 0 ms ping, server round 0, lobby/connecting | room None ");

    ServerConnection& c = *client.connection;
    // Slots count from 0 but players are shown from 1, so slot 2 reads as Some(3). The room number
    // is shown unchanged.
    c.session.slot = 2;
    c.session.room = 7;
    c.session.last_round = 41;
    // The lobby has to exist before its launched flag can be set. With it launched, the state
    // words change from lobby/connecting to racing/loading.
    c.session.lobby.emplace();
    c.session.lobby->launched = true;
    c.room_name = "Dune run";
    EXPECT_EQ(diagnostics_network_line(client),
              "player Some(3), 0 ms ping, server round 41, racing/loading | room Some(7) Dune run");
}

// A whole game app with a scratch settings folder, a log capture and a hand-driven clock. The
// order of the members matters: they are destroyed in reverse, so the clock goes before the app it
// was built on, and the app goes before the log capture and the folder.
struct DiagnosticsRig {
    support::ScratchSettings folder;
    game_test::LogCapture log;
    std::unique_ptr<engine::App> app;
    std::unique_ptr<game_test::ManualClock> clock;

    // The clock takes a reference to the app, so it can be created only after the app.
    explicit DiagnosticsRig(std::vector<std::string> args) {
        GameSetup setup;
        setup.args = std::move(args);
        app = game_test::make_game_app(std::move(setup));
        clock = std::make_unique<game_test::ManualClock>(*app);
    }
    // The hardware report's worker writes into the scratch settings folder:
    // let it end before the folder goes.
    ~DiagnosticsRig() {
        // Keeps updating while it waits, so that the app can take in the worker's result. The
        // limit of 5000 rounds, each with a sleep of at least 1 ms, keeps a stuck worker from
        // hanging the test run.
        for (int frame = 0; frame < 5000 && report().is_pending(); ++frame) {
            app->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The first value is the panel's text and the second is whether it is shown.
    std::pair<std::string, bool> panel() { return game_test::overlay_of<DiagnosticsText>(app->world()); }
    // The pointer is dereferenced without a check, so the report must already be in the app's
    // world, and the destructor relies on that too.
    const hardware::HardwareReport& report() { return *app->world().resource_ptr<hardware::HardwareReport>(); }
};

// Details are wanted when diagnostics mode is on, whatever the adapter, or when the adapter is a
// Cpu device. A virtual GPU does not count as software.
TEST(DiagnosticsPanel, HardwareDetailsInDiagnosticsModeOrOnSoftwareAdapters) {
    struct Case {
        const char* name;
        bool diagnostics;
        std::optional<engine::DeviceType> device;
        bool wanted;
    };
    const Case cases[] = {
        {"no adapter", false, std::nullopt, false},
        {"no adapter, diagnostics", true, std::nullopt, true},
        {"software adapter", false, engine::DeviceType::Cpu, true},
        {"discrete", false, engine::DeviceType::DiscreteGpu, false},
        {"virtual", false, engine::DeviceType::VirtualGpu, false},
        {"discrete, diagnostics", true, engine::DeviceType::DiscreteGpu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<engine::RenderAdapterInfo> adapter;
        // An unset device leaves the optional empty, which then becomes the null pointer that
        // means "no adapter".
        if (c.device) adapter = engine::RenderAdapterInfo{"GPU", *c.device, engine::RenderBackendKind::Gl, "", ""};
        EXPECT_EQ(hardware_details_wanted(c.diagnostics, adapter ? &*adapter : nullptr), c.wanted);
    }
}

TEST(DiagnosticsPanel, HardwareReportIsSetUpWithThePanel) {
    {
        // Without the diagnostics flag and without an adapter, no details are wanted: the text
        // stays at the adapter list and nothing is left pending.
        DiagnosticsRig rig({"dunevar"});
        rig.app->update();
        EXPECT_EQ(rig.report().text, "No Windows display adapters were enumerated.");
        EXPECT_FALSE(rig.report().is_pending());
    }
    {
        // This system has neither DXGI nor SystemRoot: the worker says so.
        support::EnvOverride unset("SystemRoot", std::nullopt);
        // Created after the environment override and so destroyed before it: SystemRoot stays
        // unset even while the rig's destructor waits for the worker.
        DiagnosticsRig rig({"dunevar", "--diagnostics"});
        rig.app->update();
        for (int frame = 0; frame < 5000 && rig.report().is_pending(); ++frame) {
            rig.app->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(rig.report().text,
                  "No Windows display adapters were enumerated.\nDXGI enumeration failed: DXGI is not available on "
                  "this system\nDirectX report unavailable: Windows SystemRoot is missing");
        // One more frame, so that the panel's text is built from the finished report whatever
        // order the two were updated in.
        rig.app->update();
        // Line feeds at both ends of the searched text show that the report sits on a line of its
        // own, with more panel text after it.
        EXPECT_NE(rig.panel().first.find("\nDirectX report unavailable: Windows SystemRoot is missing\n"),
                  std::string::npos);
    }
}

TEST(DiagnosticsPanel, DiagnosticsModeShowsItAtOnceAndF2TogglesIt) {
    DiagnosticsRig rig({"dunevar", "--diagnostics"});
    rig.app->update();
    EXPECT_TRUE(rig.panel().second);
    // The hardware report's worker may already have replaced the line after
    // the adapter list.
    EXPECT_EQ(rig.panel().first.rfind("DUNEVAR 2026.10.13-r27 | F2 close\nGraphics adapter not available\n"
                                      "No Windows display adapters were enumerated.\n",
                                      0),
              0u)
        << rig.panel().first;
    // After a single frame no rate has been measured yet, hence 0.0. The log's folder varies from
    // run to run, so the text is matched only up to "Log: " and the file name is checked
    // separately.
    EXPECT_NE(rig.panel().first.find("\n0.0 FPS | Scene: Menu | Performance: OFF [F7]\nChoose your car, then join "
                                     "multiplayer.\nUpdate: Up to date\nLog: "),
              std::string::npos)
        << rig.panel().first;
    EXPECT_NE(rig.panel().first.find("last-launch.log"), std::string::npos);

    bool seen_later = false;
    // A probe that runs after the panel's own system in the same frame. If F2 were still reported
    // as just pressed at that point, other systems could react to it too; the flag staying false
    // shows that the panel consumed the key.
    rig.app->add_systems(engine::Update,
                         engine::system([&seen_later](engine::Res<engine::ButtonInput<KeyCode>> keys) {
                             seen_later = keys->just_pressed(KeyCode::F2);
                         }).after(update_diagnostics_text));
    // The panel starts out visible in diagnostics mode, so the first tap hides it and the second
    // brings it back.
    game_test::tap_keys(*rig.app, {KeyCode::F2});
    EXPECT_FALSE(rig.panel().second);
    EXPECT_FALSE(seen_later);
    game_test::tap_keys(*rig.app, {KeyCode::F2});
    EXPECT_TRUE(rig.panel().second);
}

// Logging must not depend on the panel being visible, so F2 is left alone until the log lines have
// been counted.
TEST(DiagnosticsPanel, HiddenAtFirstItStillLogsEveryFiveSeconds) {
    DiagnosticsRig rig({"dunevar"});
    rig.app->update();
    EXPECT_FALSE(rig.panel().second);
    EXPECT_EQ(rig.panel().first, "");  // not built while hidden
    // Twelve steps of 0.5 s make 6 s at 2 frames per second, then ten steps of 1 s make 10 s at 1
    // frame per second. The line at 5 s falls in the faster stretch and those at 10 s and 15 s in
    // the slower one, which is why only two of the three report 1.0 FPS.
    for (int i = 0; i < 12; ++i) {
        rig.clock->advance(0.5);
        rig.app->update();
    }
    for (int i = 0; i < 10; ++i) {
        rig.clock->advance(1.0);
        rig.app->update();
    }
    // 16 s of wall-clock time: lines at 5, 10 and 15 s.
    EXPECT_EQ(rig.log.count_containing("dunevar::game::diagnostics: Diagnostics: "), 3u);
    EXPECT_EQ(rig.log.count_containing(
                  "Diagnostics: 1.0 FPS, scene Menu, performance false, Choose your car, then join multiplayer."),
              2u);
    // Opening the panel late must fill in its text at once, with the frame rate that was being
    // measured while it was hidden.
    game_test::tap_keys(*rig.app, {KeyCode::F2});
    EXPECT_TRUE(rig.panel().second);
    EXPECT_NE(rig.panel().first.find("\n1.0 FPS | Scene: Menu"), std::string::npos);
}

// The device type is judged from the renderer's name alone. "Mesa" is not enough to mean software,
// as the Intel row shows, and an unknown or empty name gives Other. The result matters because a
// Cpu device makes hardware_details_wanted ask for the full report even outside diagnostics mode.
TEST(RenderAdapter, SoftwareRenderersAreCpuDevices) {
    struct Case {
        const char* renderer;
        engine::DeviceType type;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", engine::DeviceType::Cpu},
        {"Google SwiftShader", engine::DeviceType::Cpu},
        {"GDI Generic", engine::DeviceType::Cpu},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", engine::DeviceType::Other},
        {"", engine::DeviceType::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(engine::gl_device_type(c.renderer), c.type);
    }
}

}  // namespace
