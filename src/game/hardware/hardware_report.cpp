#include "game/hardware/hardware_report.hpp"

namespace dunevar::game::hardware {

void poll_directx_report(engine::OptResMut<HardwareReport> report) {
    if (!report || !report.get().pending) return;
    base::RecvResult<std::string> message;
    {
        std::lock_guard lock(report.get().pending->mutex);
        message = report.get().pending->receiver.try_recv();
    }
    if (message.ok()) {
        report->text = std::move(*message.value);
    } else if (message.error == base::RecvError::Closed) {
        report->pending.reset();
    }
}

}  // namespace dunevar::game::hardware
