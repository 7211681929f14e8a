/*
 * Turns the base adapter text into a fuller report in two stages, sending a whole text each time
 * so that the receiver can replace what it shows. The probe result goes out first with a
 * placeholder line; the dxdiag run then leads to one final message: its failure, a note that no
 * display details were found, or the brief summary. The shorter overload supplies the native
 * sources.
 */
#include "game/hardware/directx_details.hpp"

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/hardware/dx12_probe.hpp"
#include "game/hardware/dxdiag.hpp"

namespace dunevar::game::hardware {

DirectxSources native_directx_sources() {
    // The lambda is needed because a default argument is lost when a function is stored in a
    // std::function that takes no parameters.
    return {probe_dx12_binding_tiers, [] { return run_dxdiag_report(); }};
}

void collect_directx_details(base::Sender<std::string> tx, std::string base_text, const DirectxSources& sources) {
    const std::string probe = sources.probe();
    engine::log_info(hardware_log_target, "Native DirectX adapter capabilities:\n{}", probe);
    tx.send(fmt::format("{}\n{}\nDirectX driver details: collecting...", base_text, probe));

    base::Result<std::string> report = sources.dxdiag();
    if (!report.ok()) {
        engine::log_warn(hardware_log_target, "DirectX diagnostic collection failed: {}", report.error().short_form());
        tx.send(fmt::format("{}\n{}\nDirectX report unavailable: {}", base_text, probe, report.error().message()));
        return;
    }
    const std::string details = summarize_dxdiag_details(report.value());
    engine::log_info(hardware_log_target, "DirectX display report:\n{}", details);
    if (details.empty()) {
        tx.send(fmt::format("{}\n{}\nDirectX report has no display details; see {}", base_text, probe,
                            dxdiag_report_name));
    } else {
        // The tool's own adapter lines replace the enumerated ones.
        tx.send(fmt::format("{}\n{}", summarize_dxdiag_brief(report.value()), probe));
    }
}

void collect_directx_details(base::Sender<std::string> tx, std::string base_text) {
    collect_directx_details(std::move(tx), std::move(base_text), native_directx_sources());
}

}  // namespace dunevar::game::hardware
