#pragma once
// The JSON form of a car configuration: one object per record, keys the
// member names in declaration order, two-space indentation, shortest float
// texts, null for a non-finite number, enumerations as their variant names.
//
// Two readers: the exact form (every member present, read as written, so a
// written configuration reads back to the same record), and the partial form
// whose optional members are completed by complete_car_config. Both refuse a
// configuration the car step cannot run, naming the member.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/presets.hpp"

namespace wheelbase {

base::Status serialize_car_config_raw(const CarConfigRaw& c, base::json::Writer& w);
base::Status serialize_pacejka_tire_config(const PacejkaTireConfig& t, base::json::Writer& w);
base::Status serialize_rear_axle_tire(const RearAxleTire& r, base::json::Writer& w);
base::Status serialize_driver_assists_config(const DriverAssistsConfig& a, base::json::Writer& w);
base::Status serialize_terrain_interaction_config(const TerrainInteractionConfig& t, base::json::Writer& w);
base::Status serialize_player_handling(const PlayerHandling& p, base::json::Writer& w);
base::Status serialize_tire_config_raw(const TireConfigRaw& t, base::json::Writer& w);
base::Status serialize_chassis_skeleton(const ChassisSkeleton& s, base::json::Writer& w);
base::Status serialize_suspension_corner_config(const SuspensionCornerConfig& s, base::json::Writer& w);
base::Status serialize_suspension_config(const SuspensionConfig& s, base::json::Writer& w);
base::Status serialize_differential_type(const DifferentialType& d, base::json::Writer& w);

// The indented JSON text of a configuration.
std::string car_config_json(const CarConfigRaw& c);

base::Result<CarConfigRaw> read_car_config_raw(const base::json::Value& v);
base::Result<CarConfigPartial> read_car_config_partial(const base::json::Value& v);

// Text to configuration: the exact form, read as written (not normalised).
base::Result<CarConfigRaw> parse_car_config_raw(std::string_view text);
// Text to configuration: the partial form, completed and normalised.
base::Result<CarConfigRaw> parse_car_config(std::string_view text);

// Masses, the wheelbase and the track must be above 0; radii, wheel inertias,
// steering lock and rates, spring, anti-roll and wear rates must not be
// negative; every number must be finite; bump travel must not undercut the
// rebound travel.
base::Status validate_car_config(const CarConfigRaw& c);

}  // namespace wheelbase
