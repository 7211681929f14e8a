/*
 * Replaces the two things around the hardware report that a test cannot control: the system's
 * display adapters with their registry values, and the log. A test fills the public fields of
 * FakeDisplaySystem, passes it to the code under test and can then see which indexes were asked
 * for. LogLines installs its own logger when created, so it must exist before the code that logs.
 * Its layer and the object share a store guarded by a mutex.
 */
#pragma once
// Fakes for the hardware report's tests: a display system with listed
// adapters and registry values, and a log layer that keeps the lines.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/log.hpp"
#include "game/hardware/display_adapters.hpp"

namespace hardware_test {

struct FakeDisplaySystem final : dunevar::game::hardware::DisplaySystem {
    std::vector<dunevar::game::hardware::DisplayAdapter> adapters;
    std::size_t missing_from = SIZE_MAX;  // adapters from this index on are not returned
    std::map<std::pair<std::string, std::string>, std::string> values;
    // Mutable because adapter() is const. It records each index asked for, including those
    // answered with nothing.
    mutable std::vector<std::uint32_t> asked;

    std::optional<dunevar::game::hardware::DisplayAdapter> adapter(std::uint32_t index) const override {
        asked.push_back(index);
        if (index >= adapters.size() || index >= missing_from) return std::nullopt;
        return adapters[index];
    }
    std::optional<std::string> registry_string(std::string_view subkey, std::string_view name) const override {
        // Both parts must match exactly, case included. The subkey is stored without its hive
        // prefix.
        const auto it = values.find({std::string(subkey), std::string(name)});
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// Keeps "{level} {target}: {message}" of every event while it lives.
class LogLines {
public:
    LogLines() : lines_(std::make_shared<Store>()) {
        std::vector<std::unique_ptr<engine::LogLayer>> layers;
        layers.push_back(std::make_unique<Layer>(lines_));
        engine::LogSettings settings;
        settings.console = false;
        engine::install_logger(settings, std::move(layers));
    }
    // Leaves a silent logger without layers behind; the one installed before this object is not
    // brought back.
    ~LogLines() {
        engine::LogSettings settings;
        settings.console = false;
        engine::install_logger(settings);
    }
    // The destructor replaces the logger, so destroying a copy would end the capture for the
    // original too.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Returns a copy made under the lock, so the caller can go through it while further events
    // arrive.
    std::vector<std::string> lines() const {
        std::lock_guard lock(lines_->mutex);
        return lines_->lines;
    }
    bool has(std::string_view line) const {
        // Compares whole entries, not parts of them. A message with line breaks is a single entry
        // and must be given in full.
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    // The lock travels with the lines, so an event from another thread cannot disturb a test that
    // is reading.
    struct Store {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    struct Layer final : engine::LogLayer {
        explicit Layer(std::shared_ptr<Store> s) : store(std::move(s)) {}
        void on_event(const engine::LogEvent& e) override {
            std::lock_guard lock(store->mutex);
            store->lines.push_back(std::string(engine::log_level_name(e.level)) + " " + std::string(e.target) + ": " +
                                   std::string(e.message));
        }
        std::shared_ptr<Store> store;
    };
    std::shared_ptr<Store> lines_;
};

}  // namespace hardware_test
