#pragma once
// Frame time. Time is the game clock: it advances by the wall-clock time
// between frames, capped at max_delta, or by exactly fixed_step per frame
// when that is set (runs that must repeat, such as screenshot runs).
// RealTime is the wall clock, never capped or fixed, for overlays.
// Both advance at the start of every frame, in First.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/app.hpp"

namespace engine {

using Clock = std::chrono::steady_clock;

// 1/60 s to the nearest nanosecond.
inline constexpr std::chrono::nanoseconds fixed_step_60hz{16'666'667};

class Time {
public:
    std::chrono::nanoseconds delta() const { return delta_; }
    float delta_secs() const { return static_cast<float>(delta_secs_f64()); }
    double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
    std::chrono::nanoseconds elapsed() const { return elapsed_; }
    float elapsed_secs() const { return static_cast<float>(elapsed_secs_f64()); }
    double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed_).count(); }
    // Frames advanced so far.
    std::uint64_t frame_count() const { return frames_; }

    void advance_by(std::chrono::nanoseconds d) {
        delta_ = d;
        elapsed_ += d;
        ++frames_;
    }

private:
    std::chrono::nanoseconds delta_{0};
    std::chrono::nanoseconds elapsed_{0};
    std::uint64_t frames_ = 0;
};

class RealTime : public Time {
public:
    // The instants of the first and of the latest frame; empty before one ran.
    std::optional<Clock::time_point> startup() const { return startup_; }
    std::optional<Clock::time_point> last_update() const { return last_; }

    // The first call sets the start and a delta of 0.
    void update_to(Clock::time_point now) {
        if (!last_) {
            startup_ = now;
            last_ = now;
            advance_by(std::chrono::nanoseconds{0});
            return;
        }
        advance_by(now > *last_ ? now - *last_ : Clock::duration{0});
        last_ = now;
    }

private:
    std::optional<Clock::time_point> startup_;
    std::optional<Clock::time_point> last_;
};

// Resource; may be changed while running.
struct TimeSettings {
    std::optional<std::chrono::nanoseconds> fixed_step;
    std::chrono::nanoseconds max_delta = std::chrono::milliseconds(250);
    // The wall clock; tests put their own here.
    std::function<Clock::time_point()> clock;
};

// Advances RealTime from the clock and Time from RealTime or the fixed step.
void update_time(ResMut<Time> time, ResMut<RealTime> real, Res<TimeSettings> settings);

class TimePlugin final : public Plugin {
public:
    explicit TimePlugin(TimeSettings settings = {}) : settings_(std::move(settings)) {}
    void build(App& app) override;

private:
    TimeSettings settings_;
};

}  // namespace engine
