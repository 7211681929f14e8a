#pragma once
// The benchmark dataset: protocol results gathered per vehicle, rendered as
// indented JSON text. The library renders only; it neither runs the
// protocols over vehicles nor reads a dataset back.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/sim/protocols.hpp"

namespace wheelbase::sim {

struct VehicleBenchmarkResult {
    std::string vehicle_id;
    std::string vehicle_name;
    std::string category;
    std::string module;
    std::uint8_t tier = 0;
    std::string drivetrain;
    float mass_kg = 0;
    std::uint16_t power_bhp = 0;
    std::uint16_t top_speed_kmh = 0;
    std::vector<ProtocolAResult> protocol_a;
    std::vector<ProtocolBResult> protocol_b;
    std::vector<ProtocolCResult> protocol_c;
    std::vector<ProtocolDResult> protocol_d;
    std::vector<ProtocolEResult> protocol_e;
};

struct ExperimentDataset {
    std::string experiment_name;
    std::string timestamp_utc;  // as the caller chose to write it
    std::vector<VehicleBenchmarkResult> vehicles;
};

// The whole text or an error, never part of it; no newline after the final brace.
base::Result<std::string> render_experiment_dataset(const ExperimentDataset& dataset);

}  // namespace wheelbase::sim
