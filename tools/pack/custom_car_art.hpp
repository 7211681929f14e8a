#pragma once
// Our own custom cars, made by the asset generator in the custom-car
// layout: a wedge-shaped carbon-grey SESTO and a longer, rounder two-tone
// blue TOURBILLON, each with one 512 x 512 texture holding the pictures of
// its paint, carbon trim, tread, rims and headlamps.

#include "packed/asset_art.hpp"

namespace dunevar::custom_cars {

packed::AssetContent sesto_car_art();
packed::AssetContent tourbillon_car_art();

}  // namespace dunevar::custom_cars
