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
#include "game/hardware/directx_details.hpp"
#include "game/hardware/display_adapters.hpp"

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

// Lists the display adapters at once; with `start_details`, also starts the
// DirectX details worker on a detached thread, and the report is pending
// until that worker has ended and its last text was taken.
HardwareReport start_hardware_report(bool start_details);
// The same with the system and the worker's sources given.
HardwareReport start_hardware_report(bool start_details, const DisplaySystem& system, DirectxSources sources);

// Every frame: takes at most one text of the worker into the report; a
// closed, empty channel ends the pending state.
void poll_directx_report(engine::OptResMut<HardwareReport> report);

}  // namespace dunevar::game::hardware
