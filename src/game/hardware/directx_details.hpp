#pragma once
// The worker that improves the hardware report on a thread of its own: it
// probes the Direct3D 12 binding tiers, runs the DirectX diagnostic tool and
// sends each stage's whole report text over the report's channel.

#include <functional>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"

namespace dunevar::game::hardware {

// The worker's two sources, replaceable in tests.
struct DirectxSources {
    std::function<std::string()> probe;                  // probe_dx12_binding_tiers
    std::function<base::Result<std::string>()> dxdiag;   // run_dxdiag_report
};
DirectxSources native_directx_sources();

// Sends "{base}\n{probe}\nDirectX driver details: collecting...", then the
// final text; ends by dropping the sender. Sends into a dropped receiver are
// ignored. `base` is the adapter text without its "collecting" line.
void collect_directx_details(base::Sender<std::string> tx, std::string base_text, const DirectxSources& sources);
void collect_directx_details(base::Sender<std::string> tx, std::string base_text);

}  // namespace dunevar::game::hardware
