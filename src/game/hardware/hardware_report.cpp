/*
 * Gives the adapter text at once and, when details are wanted, lets a detached worker replace it
 * later. start_hardware_report moves the channel's sender into the worker and keeps the receiver
 * in pending; poll_directx_report takes at most one message per call until the channel closes.
 */
#include "game/hardware/hardware_report.hpp"

#include "base/thread.hpp"
#include "engine/log.hpp"
#include "game/hardware/dxdiag.hpp"

namespace dunevar::game::hardware {

HardwareReport start_hardware_report(bool start_details) {
    return start_hardware_report(start_details, native_display_system(), native_directx_sources());
}

HardwareReport start_hardware_report(bool start_details, const DisplaySystem& system, DirectxSources sources) {
    std::string text = display_adapter_text(system);
    engine::log_info(hardware_log_target, "Installed Windows display drivers:\n{}", text);
    HardwareReport report;
    if (!start_details) {
        report.text = std::move(text);
        return report;
    }
    auto [tx, rx] = base::channel<std::string>();
    // Nobody waits for the worker; once the report is gone its sends fail
    // quietly.
    base::spawn_detached([tx = std::move(tx), text, sources = std::move(sources)]() mutable {
        // The sender is handed over by value, so it is destroyed when the work ends, and that
        // closes the channel. The worker has its own copy of text because the report below still
        // uses it.
        collect_directx_details(std::move(tx), std::move(text), sources);
    });
    report.text = text + "\nDirectX details: collecting in background...";
    report.pending = std::make_unique<HardwareReport::Pending>(std::move(rx));
    return report;
}

void poll_directx_report(engine::OptResMut<HardwareReport> report) {
    if (!report || !report.get().pending) return;
    base::RecvResult<std::string> message;
    {
        std::lock_guard lock(report.get().pending->mutex);
        message = report.get().pending->receiver.try_recv();
    }
    // Writing through the resource marks it changed, so the overlay rewrites.
    if (message.ok()) {
        report->text = std::move(*message.value);
    } else if (message.error == base::RecvError::Closed) {
        // The worker has finished, so later polls return early. An empty but open channel takes
        // neither branch and is tried again on the next call.
        report->pending.reset();
    }
}

}  // namespace dunevar::game::hardware
