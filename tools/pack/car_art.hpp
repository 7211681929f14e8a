#pragma once
// Our own low-polygon road cars for the content generators: a body lofted
// through stations from the tail to the nose, tyres and rims at the wheel
// centres, a few boxes (a wing, its struts), and the pictures their
// surfaces are painted with. The car stands in model axes: x across, y up,
// the nose towards +z. Each packed car lays these out in its own format.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "tools/pack/art_kit.hpp"
#include "tools/pack/mesh_art.hpp"

namespace dunevar::packed {

enum class CarSurface : std::uint8_t { Paint, Trim, Glass, Lamp, TailLamp, Tyre, Rim };
inline constexpr std::size_t car_surface_count = 7;

// A cross-section of the body, model units.
struct CarStation {
    float z;
    float half_width;       // at the sides
    float floor;            // underbody height
    float shoulder;         // top of the sides
    float roof;             // top of the body or cabin
    float roof_half_width;  // half the width of the roof
};

struct CarWheel {
    float x, y, z;  // centre
    float radius;
};

struct CarBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    CarSurface surface = CarSurface::Trim;
};

struct CarShape {
    std::vector<CarStation> stations;  // tail to nose, z increasing
    std::vector<CarWheel> wheels;
    float tyre_width = 0.28f;
    std::vector<CarBox> boxes;
};

struct CarFace {
    FlatFace face;
    std::vector<glm::vec2> uv;  // per corner, within the surface's picture, 0..1
    CarSurface surface = CarSurface::Paint;
    int wheel = -1;             // the wheel the face turns with; -1: the body
};

// The body (the loft and its two end caps), then every wheel's tyre and
// rim in wheel order, then the boxes.
std::vector<CarFace> car_faces(const CarShape& shape);

// How a surface looks: its material numbers and, for untextured surfaces,
// its colour (textured ones are white and take the colour of the picture).
struct SurfaceLook {
    float roughness;
    float metallic;
    float reflectance;
    glm::vec3 colour;
    bool textured;
};

SurfaceLook car_surface_look(CarSurface surface);

// The colours of one car's pictures.
struct CarPaint {
    Rgba body;
    Rgba stripe;
    Rgba trim;
};

// Paints the picture of a textured surface into `rect`.
void paint_car_surface(Canvas& canvas, PixelRect rect, CarSurface surface, const CarPaint& paint);

}  // namespace dunevar::packed
