/*
 * Turns two sets of car measures into finished model assets. Each public function fills a CarShape
 * and a CarPaint and hands them to car_model, which sorts the faces into parts by wheel and
 * surface and paints the texture those parts share; write_custom_car then packs the model.
 * picture_rect ties the two halves together: the faces' texture coordinates and the painting both
 * take their rectangles from it, so a picture moves in both places at once.
 */
#include "tools/pack/custom_car_art.hpp"

#include <map>
#include <utility>

#include "custom_cars/custom_car_layout.hpp"
#include "tools/pack/car_art.hpp"

namespace dunevar::custom_cars {

namespace {

using packed::CarSurface;

// Where each picture sits on the car's one texture.
packed::PixelRect picture_rect(CarSurface s) {
    switch (s) {
        case CarSurface::Paint: return {0, 0, 512, 256};
        case CarSurface::Trim: return {0, 256, 256, 384};
        case CarSurface::Tyre: return {256, 256, 512, 384};
        case CarSurface::Rim: return {0, 384, 128, 512};
        // Lamp has no case of its own and lands here, as do Glass and TailLamp.
        default: return {128, 384, 256, 512};
    }
}

// A picture's coordinates on the whole texture, one texel inside its
// rectangle so that filtering never reaches the neighbour.
glm::vec2 texture_uv(glm::vec2 uv, packed::PixelRect r) {
    const float side = static_cast<float>(car_texture_side);
    // Trim spans 0 to 256 across, so u = 0 gives 1 / 512 and u = 1 gives (1 + 254) / 512 = 255 /
    // 512. The 1/4096 grid holds whole texels exactly, eight steps to a texel.
    return {packed::snap((static_cast<float>(r.x0) + 1.0f + uv.x * static_cast<float>(r.width() - 2)) / side, 4096.0f),
            packed::snap((static_cast<float>(r.y0) + 1.0f + uv.y * static_cast<float>(r.height() - 2)) / side, 4096.0f)};
}

// One part per wheel (the body first) and surface.
world::VehicleModel car_model(const packed::CarShape& shape, const packed::CarPaint& paint, float size) {
    // The map's order becomes the order of the parts: wheel -1 sorts first, so the body leads, and
    // within a wheel the parts follow the order of CarSurface.
    std::map<std::pair<int, CarSurface>, world::ModelPart> parts;
    for (const packed::CarFace& f : packed::car_faces(shape)) {
        const packed::SurfaceLook look = packed::car_surface_look(f.surface);
        world::ModelPart& part = parts[{f.wheel, f.surface}];
        if (look.textured) part.texture = 0;
        if (f.wheel >= 0) part.wheel = static_cast<std::uint64_t>(f.wheel);
        part.roughness = look.roughness;
        part.metallic = look.metallic;
        part.reflectance = look.reflectance;
        // Indices count from the start of the part's own vertices, so the offset has to be read
        // before this face's corners are added.
        const auto first = static_cast<std::uint32_t>(part.vertices.size());
        for (std::size_t i = 0; i < f.face.corners.size(); ++i) {
            world::ModelVertex v;
            v.position = f.face.corners[i];
            v.uv = look.textured ? texture_uv(f.uv[i], picture_rect(f.surface)) : glm::vec2{0.0f};
            v.color = glm::vec4{look.colour, 1.0f};
            part.vertices.push_back(v);
            // Corners are not shared between faces, as each face brings its own normal and so
            // keeps its edges hard.
            part.normals.push_back(f.face.normal);
        }
        for (unsigned i : packed::fan_indices(f.face.corners.size())) part.indices.push_back(first + i);
    }
    world::VehicleModel model;
    for (auto& [key, part] : parts) model.parts.push_back(std::move(part));
    // Wheels keep the order of the shape, because part.wheel refers to them by number; those with
    // z above zero are the front ones.
    for (const packed::CarWheel& w : shape.wheels) model.wheels.push_back({w.x, w.y, w.z, w.radius, w.z > 0.0f});
    model.size = size;
    packed::Canvas texture(car_texture_side, car_texture_side);
    for (CarSurface s : {CarSurface::Paint, CarSurface::Trim, CarSurface::Tyre, CarSurface::Rim, CarSurface::Lamp}) {
        packed::paint_car_surface(texture, picture_rect(s), s, paint);
    }
    // The single texture lands at index 0, the number the textured parts were given above.
    model.textures.push_back({texture.take(), car_texture_side, car_texture_side});
    return model;
}

// Two wheels on each axle, front wheels steered.
std::vector<packed::CarWheel> axles(float half_track, float front_z, float front_radius, float rear_z,
                                    float rear_radius) {
    // The centre's height equals the radius, so each tyre stands on y = 0.
    return {{-half_track, front_radius, front_z, front_radius},
            {half_track, front_radius, front_z, front_radius},
            {-half_track, rear_radius, rear_z, rear_radius},
            {half_track, rear_radius, rear_z, rear_radius}};
}

}  // namespace

packed::AssetContent sesto_car_art() {
    packed::CarShape shape;
    //            z      half   floor  shoulder roof  roof half
    shape.stations = {
        {-2.15f, 0.90f, 0.18f, 0.80f, 0.84f, 0.70f},
        {-1.90f, 0.98f, 0.14f, 0.84f, 0.88f, 0.72f},
        {-1.30f, 0.90f, 0.13f, 0.80f, 0.92f, 0.66f},
        {-0.60f, 0.99f, 0.13f, 0.72f, 1.08f, 0.52f},
        {0.00f, 0.99f, 0.13f, 0.66f, 1.10f, 0.52f},
        {0.55f, 0.97f, 0.13f, 0.60f, 0.92f, 0.56f},
        {1.00f, 0.94f, 0.13f, 0.55f, 0.62f, 0.66f},
        {1.55f, 0.92f, 0.13f, 0.48f, 0.52f, 0.66f},
        {2.15f, 0.80f, 0.18f, 0.38f, 0.40f, 0.56f},
    };
    shape.wheels = axles(0.83f, 1.33f, 0.33f, -1.30f, 0.345f);
    shape.tyre_width = 0.3f;
    shape.boxes = {{{-0.86f, 0.84f, -2.15f}, {0.86f, 0.90f, -1.95f}, CarSurface::Trim}};
    const packed::CarPaint paint{{77, 82, 87, 255}, {200, 60, 20, 255}, {40, 42, 46, 255}};
    // The size 4.3 is the length of the loft, from z = -2.15 to 2.15.
    return {write_custom_car(car_model(shape, paint, 4.3f)), {}};
}

packed::AssetContent tourbillon_car_art() {
    packed::CarShape shape;
    shape.stations = {
        {-2.335f, 0.86f, 0.20f, 0.74f, 0.78f, 0.66f},
        {-2.00f, 0.98f, 0.15f, 0.86f, 0.92f, 0.74f},
        {-1.38f, 0.92f, 0.14f, 0.88f, 0.98f, 0.72f},
        {-0.70f, 1.00f, 0.14f, 0.82f, 1.16f, 0.58f},
        {-0.05f, 1.00f, 0.14f, 0.76f, 1.19f, 0.58f},
        {0.55f, 0.99f, 0.14f, 0.72f, 1.04f, 0.62f},
        {1.05f, 0.96f, 0.14f, 0.68f, 0.76f, 0.72f},
        {1.45f, 0.92f, 0.14f, 0.64f, 0.70f, 0.72f},
        {2.00f, 0.90f, 0.16f, 0.56f, 0.60f, 0.68f},
        {2.335f, 0.76f, 0.22f, 0.46f, 0.48f, 0.54f},
    };
    shape.wheels = axles(0.86f, 1.45f, 0.36f, -1.38f, 0.37f);
    shape.tyre_width = 0.32f;
    const packed::CarPaint paint{{19, 61, 97, 255}, {14, 16, 20, 255}, {30, 34, 40, 255}};
    // Again the loft's length: 2 x 2.335 = 4.67.
    return {write_custom_car(car_model(shape, paint, 4.67f)), {}};
}

}  // namespace dunevar::custom_cars
