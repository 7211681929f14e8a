#pragma once
// Resource: the report on the machine's graphics hardware that the
// diagnostics overlay shows. A background worker may send improved texts,
// each a whole report; the per-frame poll moves them in one per frame.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "engine/system.hpp"

namespace dunevar::game::hardware {

struct HardwareReport {
    std::string text;  // replaced whole
    // Present while the worker may still send; the mutex guards the
    // receiving end alone.
    struct Pending {
        std::mutex mutex;
        base::Receiver<std::string> receiver;
        explicit Pending(base::Receiver<std::string> r) : receiver(std::move(r)) {}
    };
    std::unique_ptr<Pending> pending;

    bool is_pending() const { return pending != nullptr; }
};

// Every frame: takes at most one text of the worker into the report; a
// closed, empty channel ends the pending state.
void poll_directx_report(engine::OptResMut<HardwareReport> report);

}  // namespace dunevar::game::hardware
