/*
 * Renders a dataset as one JSON object by walking it from the top: the experiment's fields, then
 * each vehicle, then that vehicle's five protocol lists. A single writer is passed down through
 * every level, so keys appear in call order and each begin needs its matching end.
 */
#include "wheelbase/sim/dataset.hpp"

#include "base/json.hpp"

namespace wheelbase::sim {
namespace {

// The callback writes one complete element, which lets vehicles and all protocol results share
// this loop. An empty list still writes its key, with an empty array.
template <typename T, typename Write>
void write_list(base::json::Writer& w, const char* key, const std::vector<T>& items, Write write) {
    w.key(key);
    w.begin_array();
    for (const T& item : items) write(w, item);
    w.end_array();
}

void write_vehicle(base::json::Writer& w, const VehicleBenchmarkResult& v) {
    w.begin_object();
    w.key("vehicle_id");
    w.string(v.vehicle_id);
    w.key("vehicle_name");
    w.string(v.vehicle_name);
    w.key("category");
    w.string(v.category);
    w.key("module");
    w.string(v.module);
    w.key("tier");
    w.u64(v.tier);
    w.key("drivetrain");
    w.string(v.drivetrain);
    w.key("mass_kg");
    w.f32(v.mass_kg);
    w.key("power_bhp");
    w.u64(v.power_bhp);
    w.key("top_speed_kmh");
    w.u64(v.top_speed_kmh);
    write_list(w, "protocol_a", v.protocol_a, write_protocol_a_result);
    write_list(w, "protocol_b", v.protocol_b, write_protocol_b_result);
    write_list(w, "protocol_c", v.protocol_c, write_protocol_c_result);
    write_list(w, "protocol_d", v.protocol_d, write_protocol_d_result);
    write_list(w, "protocol_e", v.protocol_e, write_protocol_e_result);
    w.end_object();
}

}  // namespace

base::Result<std::string> render_experiment_dataset(const ExperimentDataset& dataset) {
    base::json::Writer w;
    w.begin_object();
    w.key("experiment_name");
    w.string(dataset.experiment_name);
    w.key("timestamp_utc");
    w.string(dataset.timestamp_utc);
    write_list(w, "vehicles", dataset.vehicles, write_vehicle);
    w.end_object();
    // None of the calls above is checked, so an error can reach the caller only through this
    // result.
    return w.take();
}

}  // namespace wheelbase::sim
