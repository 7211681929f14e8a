/*
 * Builds an App from the default plugins with a few settings changed, then checks that logging,
 * fixed time, transforms, visibility and the async task pool work together.
 */
#include "engine/default_plugins.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/transform.hpp"
#include "engine/visibility.hpp"

namespace {

using namespace engine;

// Copies messages into a vector shared with the test, which can still read it after handing the
// layer over.
struct Lines final : LogLayer {
    explicit Lines(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void on_event(const LogEvent& e) override { out_->emplace_back(e.message); }
    std::shared_ptr<std::vector<std::string>> out_;
};

TEST(DefaultPlugins, AssembleAWorkingApp) {
    auto lines = std::make_shared<std::vector<std::string>>();
    App app;
    DefaultPlugins defaults;
    defaults.log.console = false;
    defaults.log.filter = "dunevar::game=debug";
    defaults.log_layer = [lines] { return std::make_unique<Lines>(lines); };
    defaults.time.fixed_step = fixed_step_60hz;
    defaults.tasks.async_compute_threads = 1;
    app.add_plugin(defaults);

    log_debug("dunevar::game", "Scene {}: {} race cameras", "Race", 1);
    EXPECT_EQ(*lines, (std::vector<std::string>{"Scene Race: 1 race cameras"}));

    Entity parent = app.world().spawn(Transform::from_xyz(0, 2, 0), Visibility::Hidden);
    Entity child = app.world().spawn(Transform::from_xyz(1, 0, 0), Visibility::Inherited);
    app.world().set_parent(child, parent);
    for (int i = 0; i < 3; ++i) app.update();
    // An update advances the clock by the fixed step, so the sum is exact whatever the real time
    // was.
    EXPECT_EQ(app.world().resource<Time>()->elapsed(), 3 * fixed_step_60hz);
    EXPECT_EQ(app.world().get<GlobalTransform>(child)->translation(), glm::vec3(1, 2, 0));
    EXPECT_FALSE(app.world().get<InheritedVisibility>(child)->visible);
    ASSERT_TRUE(app.world().has_resource<AsyncComputeTaskPool>());
    EXPECT_EQ(app.world().resource<AsyncComputeTaskPool>()->spawn([] { return 1; }).wait(), 1);
    // log_debug takes no app, so the logger is shared by the whole process; a plain one goes in to
    // keep later tests from writing to lines.
    install_logger(LogSettings{});
}

}  // namespace
