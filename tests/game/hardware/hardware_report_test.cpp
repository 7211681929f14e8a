// The hardware report resource: its first text with and without the
// background worker, the log line, and the per-frame poll that takes one
// worker text per frame and ends the pending state the frame after the last.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "game/hardware/hardware_report.hpp"
#include "hardware_fakes.hpp"

namespace {

using namespace dunevar::game::hardware;
using hardware_test::FakeDisplaySystem;

// Both closures hold their own copy of the string, because the background worker may call them
// after this function's arguments are gone.
DirectxSources fixed_sources(std::string probe, std::string report) {
    return {[probe] { return probe; }, [report]() -> base::Result<std::string> { return report; }};
}

TEST(HardwareReport, FirstTextListsAdaptersAndSaysWhetherDetailsFollow) {
    FakeDisplaySystem one;
    one.adapters.push_back({"GPU", "", 1});
    const std::string line = "Installed GPU: GPU | Driver: unavailable | Date: unavailable | Display flags: 0x1";
    struct Case {
        const char* name;
        const FakeDisplaySystem* system;
        bool details;
        std::string text;
    };
    const FakeDisplaySystem none;
    const Case cases[] = {
        {"adapter", &one, false, line},
        {"adapter, details", &one, true, line + "\nDirectX details: collecting in background..."},
        {"none", &none, false, "No Windows display adapters were enumerated."},
        {"none, details", &none, true,
         "No Windows display adapters were enumerated.\nDirectX details: collecting in background..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hardware_test::LogLines log;
        // No poll runs before the text is read, so the expected text does not depend on how far
        // the worker has got. The case with details differs from the one without by a single
        // appended line.
        const HardwareReport report = start_hardware_report(c.details, *c.system, fixed_sources("P", ""));
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.is_pending(), c.details);
        // The heading goes to the log only.
        const std::string adapters = c.system == &one ? line : "No Windows display adapters were enumerated.";
        EXPECT_TRUE(log.has("INFO dunevar::game::hardware: Installed Windows display drivers:\n" + adapters));
    }
}

// The poll in an app, with a reader after it that notes what it saw.
struct PollRig {
    engine::App app;
    std::vector<std::pair<bool, bool>> seen;  // (changed, pending) per frame

    // The reader is ordered after the poll, so a change is noted in the frame that makes it. It
    // captures this, so the rig must stay where it was built. The poll also runs in the update
    // below and may already take a waiting text there.
    explicit PollRig(HardwareReport report) {
        app.world().insert_resource(std::move(report));
        app.add_systems(engine::Update, ENGINE_SYSTEM(poll_directx_report));
        app.add_systems(engine::Update,
                        engine::system([this](engine::Res<HardwareReport> r) {
                            seen.emplace_back(r.is_changed(), r->is_pending());
                        }).after(poll_directx_report));
        app.update();  // the first frame sees the inserted resource as new
        seen.clear();
    }
    const HardwareReport& report() { return *app.world().resource_ptr<HardwareReport>(); }
};

TEST(HardwareReport, PollTakesOneTextPerFrameAndEndsAfterTheLast) {
    auto [tx, rx] = base::channel<std::string>();
    HardwareReport start;
    start.text = "first";
    start.pending = std::make_unique<HardwareReport::Pending>(std::move(rx));
    PollRig rig(std::move(start));

    rig.app.update();  // nothing sent yet
    EXPECT_EQ(rig.report().text, "first");
    tx.send("second");
    tx.send("third");
    // Dropping the sender closes the channel but leaves the two queued texts readable, so the poll
    // can deliver both before it meets the closed end.
    tx.reset();
    rig.app.update();
    EXPECT_EQ(rig.report().text, "second");
    rig.app.update();
    EXPECT_EQ(rig.report().text, "third");
    // The channel is now empty and closed, so this frame ends the pending state. That counts as a
    // change although the text stays the same: it is the pair {true, false} below.
    rig.app.update();
    EXPECT_EQ(rig.report().text, "third");
    rig.app.update();
    const std::vector<std::pair<bool, bool>> expected = {
        {false, true}, {true, true}, {true, true}, {true, false}, {false, false}};
    EXPECT_EQ(rig.seen, expected);
}

TEST(HardwareReport, WithoutWorkerThePollChangesNothing) {
    HardwareReport start;
    start.text = "only";
    PollRig rig(std::move(start));
    rig.app.update();
    rig.app.update();
    EXPECT_EQ(rig.report().text, "only");
    // Without a channel the poll must not even mark the resource as changed.
    const std::vector<std::pair<bool, bool>> expected = {{false, false}, {false, false}};
    EXPECT_EQ(rig.seen, expected);
}

TEST(HardwareReport, WorkerTextsReachTheReport) {
    FakeDisplaySystem none;
    PollRig rig(start_hardware_report(true, none, fixed_sources("P", "Display Devices\nCard name: X\n")));
    // The scheduler decides in which frame a text arrives, so the loop runs until pending ends. At
    // 1 ms or more per frame, 2000 frames give the worker at least two seconds.
    for (int frame = 0; frame < 2000 && rig.report().is_pending(); ++frame) {
        rig.app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(rig.report().is_pending());
    // The card line comes before the probe text P, and the heading Display Devices is left out.
    EXPECT_EQ(rig.report().text, "Card name: X\nP");
}

TEST(HardwareReport, WorkerOutlivingTheReportIsHarmless) {
    FakeDisplaySystem none;
    // Holds the probe back until the report has been destroyed. The promise is set only after the
    // inner block, so a report destructor that waited for the worker would hang here.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DirectxSources slow{[released] {
                            released.wait();
                            return std::string("P");
                        },
                        []() -> base::Result<std::string> { return base::fail("no tool"); }};
    { const HardwareReport report = start_hardware_report(true, none, slow); }
    // The worker now sends into a dropped receiver; it must simply end.
    release.set_value();
}

}  // namespace
