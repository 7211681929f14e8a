// The dataset's text form, byte for byte.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "wheelbase/sim/dataset.hpp"

namespace wheelbase::sim {
namespace {

// Pins the exact text render_experiment_dataset produces: key order, indentation by two spaces,
// and the way missing or odd values are written. One dataset has no vehicles, the other has a
// single vehicle with two of its five result lists filled. Readers of the text may depend on these
// bytes, so a new or moved field has to be matched in the expected strings. An empty list stays on
// one line, and no newline follows the last brace.
TEST(Dataset, NoVehiclesRendersAnEmptyList) {
    ExperimentDataset d;
    d.experiment_name = "Empty";
    d.timestamp_utc = "2026-10-13T00:00:00Z";
    EXPECT_EQ(*render_experiment_dataset(d),
              "{\n"
              "  \"experiment_name\": \"Empty\",\n"
              "  \"timestamp_utc\": \"2026-10-13T00:00:00Z\",\n"
              "  \"vehicles\": []\n"
              "}");
}

TEST(Dataset, VehicleWithResults) {
    VehicleBenchmarkResult v;
    v.vehicle_id = "gt-1";
    // The quotes inside the name must come out escaped, or the text would no longer parse.
    v.vehicle_name = "GT \"One\"";
    v.category = "gt";
    v.module = "road";
    v.tier = 3;
    v.drivetrain = "RWD";
    v.mass_kg = 1320.5f;
    v.power_bhp = 1600;
    v.top_speed_kmh = 320;
    // Surface is left unset and comes out as Asphalt. Times never assigned, such as t160_s, are
    // written as null, while the untouched index and totals are written as 0.0.
    ProtocolAResult a;
    a.t50_s = 1.25f;
    a.t100_s = 2.75f;
    // JSON has no notation for NaN, so it is written as null too.
    a.peak_accel_g = NAN;
    v.protocol_a.push_back(a);
    ProtocolEResult e;
    e.surface = SurfaceType::Oil;
    e.v0_kmh = 100.0f;
    v.protocol_e.push_back(e);

    // The braces fill the fields in declaration order: name, timestamp, vehicles.
    ExperimentDataset d{"Bench", "now", {v}};
    // The mass keeps a decimal point while power and top speed print as whole numbers. Lists
    // without results still appear, as [].
    EXPECT_EQ(*render_experiment_dataset(d),
              "{\n"
              "  \"experiment_name\": \"Bench\",\n"
              "  \"timestamp_utc\": \"now\",\n"
              "  \"vehicles\": [\n"
              "    {\n"
              "      \"vehicle_id\": \"gt-1\",\n"
              "      \"vehicle_name\": \"GT \\\"One\\\"\",\n"
              "      \"category\": \"gt\",\n"
              "      \"module\": \"road\",\n"
              "      \"tier\": 3,\n"
              "      \"drivetrain\": \"RWD\",\n"
              "      \"mass_kg\": 1320.5,\n"
              "      \"power_bhp\": 1600,\n"
              "      \"top_speed_kmh\": 320,\n"
              "      \"protocol_a\": [\n"
              "        {\n"
              "          \"surface\": \"Asphalt\",\n"
              "          \"t50_s\": 1.25,\n"
              "          \"t100_s\": 2.75,\n"
              "          \"t160_s\": null,\n"
              "          \"t400m_s\": null,\n"
              "          \"v400m_kmh\": null,\n"
              "          \"peak_accel_g\": null,\n"
              "          \"wheelspin_loss_index\": 0.0,\n"
              "          \"v_terminal_kmh\": 0.0,\n"
              "          \"total_sim_time_s\": 0.0\n"
              "        }\n"
              "      ],\n"
              "      \"protocol_b\": [],\n"
              "      \"protocol_c\": [],\n"
              "      \"protocol_d\": [],\n"
              "      \"protocol_e\": [\n"
              "        {\n"
              "          \"surface\": \"Oil\",\n"
              "          \"v0_kmh\": 100.0,\n"
              "          \"coast_time_s\": 0.0,\n"
              "          \"coast_distance_m\": 0.0,\n"
              "          \"avg_drag_decel_g\": 0.0\n"
              "        }\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");
}

}  // namespace
}  // namespace wheelbase::sim
