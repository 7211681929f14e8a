/*
 * Turns a car's shape into flat faces, each with texture coordinates, a surface kind and a wheel
 * index, and paints the pictures those surfaces show. The body is lofted through the stations from
 * tail to nose, then wheels and boxes join the same list. Coordinates are relative to one
 * surface's picture, while the painters fill whatever rectangle they are given, so the projections
 * and the painted layouts have to change together. Stations must run in rising z, and there must
 * be at least two.
 */
#include "tools/pack/car_art.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

namespace dunevar::packed {

namespace {

// Each wheel comes to 34 faces: 16 of tread, 16 of sidewall and the two discs.
constexpr int wheel_segments = 16;
constexpr float rim_share = 0.62f;  // of the wheel radius

// The right half of a station's cross-section, from the middle of the
// underbody round to the middle of the roof.
std::vector<glm::vec2> half_profile(const CarStation& s) {
    // Seven points make the six segments that body_surface numbers, so adding or moving a point
    // means renumbering its cases. The first and last lie on x = 0, where the two halves meet. The
    // flank stays upright only while the shoulder is more than 0.16 above the floor.
    return {
        {0.0f, s.floor},
        {0.9f * s.half_width, s.floor},
        {s.half_width, s.floor + 0.1f},
        {s.half_width, s.shoulder - 0.06f},
        {0.92f * s.half_width, s.shoulder},
        {s.roof_half_width, s.roof},
        {0.0f, s.roof},
    };
}

// What the profile's segment j (of the half, 0 the underbody to 5 the roof)
// is made of between two stations.
CarSurface body_surface(std::size_t j, const CarStation& a, const CarStation& b, bool tail, bool nose) {
    // The lower of the two cabins decides, so side windows need height at both ends: 0.40 at one
    // station and 0.10 at the next gives 0.10, which is painted.
    const float cabin = std::min(a.roof - a.shoulder, b.roof - b.shoulder);
    switch (j) {
        case 0:
        case 1: return CarSurface::Trim;
        case 3:
            // The nose is tested first, so a body of a single span, which is both nose and tail,
            // gets headlamps.
            if (nose) return CarSurface::Lamp;
            if (tail) return CarSurface::TailLamp;
            return CarSurface::Paint;
        case 4: return cabin > 0.15f ? CarSurface::Glass : CarSurface::Paint;
        case 5: {
            // A roof that drops steeply towards the nose is the windscreen.
            const float drop = (a.roof - b.roof) / (b.z - a.z);
            // A roof going from 1.2 to 0.8 over 0.8 of length drops by 0.5 and is glass if the
            // cabin at the rear station is tall enough. A roof rising towards the nose gives a
            // negative drop and stays painted. Two stations at the same z would divide by zero.
            return drop > 0.35f && a.roof - a.shoulder > 0.15f ? CarSurface::Glass : CarSurface::Paint;
        }
        default: return CarSurface::Paint;
    }
}

struct BodyFrame {
    float z_min, length;
    float y_min, height;
    float half_width;
};

// Length comes from the first and last stations alone, which is why their order matters; height
// and half width are taken over all of them.
BodyFrame body_frame(const CarShape& shape) {
    BodyFrame f{shape.stations.front().z, shape.stations.back().z - shape.stations.front().z, 1e9f, 0.0f, 0.0f};
    float y_max = -1e9f;
    for (const CarStation& s : shape.stations) {
        f.y_min = std::min(f.y_min, s.floor);
        y_max = std::max(y_max, s.roof);
        f.half_width = std::max(f.half_width, s.half_width);
    }
    f.height = y_max - f.y_min;
    return f;
}

// Paint and trim are projected from the side, or from above for faces that
// look up or down; the pictures of lamps and boxes cover each face whole.
std::vector<glm::vec2> body_uv(const FlatFace& face, CarSurface surface, const BodyFrame& f) {
    std::vector<glm::vec2> uv;
    for (std::size_t i = 0; i < face.corners.size(); ++i) {
        const glm::vec3& p = face.corners[i];
        switch (surface) {
            case CarSurface::Paint:
            case CarSurface::Trim: {
                const float u = (p.z - f.z_min) / f.length;
                // Seen from above, the centre line falls on v = 0.5 and the widest points on 0 and
                // 1. Seen from the side, v is 0 at the highest roof and 1 at the lowest floor, as
                // canvas rows run downwards.
                if (std::fabs(face.normal.y) > 0.7f) uv.push_back({u, 0.5f + 0.5f * p.x / f.half_width});
                else uv.push_back({u, 1.0f - (p.y - f.y_min) / f.height});
                break;
            }
            case CarSurface::Glass:
            // These surfaces have no picture, but each corner still needs an entry to keep the
            // list as long as the corners.
            case CarSurface::TailLamp: uv.push_back({0.0f, 0.0f}); break;
            default: {
                static constexpr glm::vec2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                uv.push_back(corners[i % 4]);
                break;
            }
        }
    }
    return uv;
}

// Tyres and rims take their pictures across the wheel's face, the tread
// across the tyre's width.
std::vector<glm::vec2> wheel_uv(const FlatFace& face, const CarWheel& w, float width) {
    std::vector<glm::vec2> uv;
    // Tread normals are radial and have no x part, so they fall to the other branch; sidewalls and
    // discs face along x. A point at the full radius lands on the edge of the picture, the axle on
    // its middle.
    const bool side = std::fabs(face.normal.x) > 0.7f;
    for (const glm::vec3& p : face.corners) {
        const float across = (p.z - w.z) / (2.0f * w.radius);
        const float up = (p.y - w.y) / (2.0f * w.radius);
        if (side) uv.push_back({0.5f + across, 0.5f - up});
        else uv.push_back({(p.x - w.x) / width + 0.5f, 0.5f - up});
    }
    return uv;
}

void add_body(const CarShape& shape, std::vector<CarFace>& out) {
    const BodyFrame frame = body_frame(shape);
    std::vector<std::vector<glm::vec3>> rings;
    for (const CarStation& s : shape.stations) {
        const std::vector<glm::vec2> half = half_profile(s);
        std::vector<glm::vec3> ring;
        for (const glm::vec2& p : half) ring.push_back({p.x, p.y, s.z});
        // Mirrors points 5 down to 1, leaving out both midline points so that they are not
        // doubled. The ring has 7 + 5 = 12 points.
        for (std::size_t j = half.size() - 2; j >= 1; --j) ring.push_back({-half[j].x, half[j].y, s.z});
        rings.push_back(std::move(ring));
    }
    const std::size_t ring_size = rings.front().size();
    const std::size_t last = shape.stations.size() - 2;
    // The division and remainder below rely on loft giving ring_size faces for each span, span
    // after span, in the order of the ring's points.
    std::vector<FlatFace> quads = loft(rings);
    for (std::size_t q = 0; q < quads.size(); ++q) {
        const std::size_t k = q / ring_size;
        const std::size_t j = q % ring_size;
        // Folds the mirrored side back onto the half's numbering: of 12 segments, 6 becomes 5
        // (roof) and 11 becomes 0 (underbody).
        const std::size_t half_segment = j < ring_size / 2 ? j : ring_size - 1 - j;
        const CarSurface surface =
            body_surface(half_segment, shape.stations[k], shape.stations[k + 1], k == 0, k == last);
        // Worked out before the face is moved into the list on the next line. The -1 marks a face
        // that belongs to no wheel.
        std::vector<glm::vec2> uv = body_uv(quads[q], surface, frame);
        out.push_back({std::move(quads[q]), std::move(uv), surface, -1});
    }
    for (const bool nose : {false, true}) {
        FlatFace cap = flat_face(nose ? rings.back() : rings.front(), {0.0f, 0.0f, nose ? 1.0f : -1.0f});
        std::vector<glm::vec2> uv = body_uv(cap, CarSurface::Trim, frame);
        out.push_back({std::move(cap), std::move(uv), CarSurface::Trim, -1});
    }
}

void add_wheel(const CarWheel& w, int index, float width, std::vector<CarFace>& out) {
    // The outer side faces away from the car's middle; a wheel at x = 0 counts as being on the
    // positive side.
    const float side = w.x < 0.0f ? -1.0f : 1.0f;
    const float outer_x = w.x + side * width / 2.0f;
    const float inner_x = w.x - side * width / 2.0f;
    // The last pass asks for point wheel_segments, a full turn, which has to coincide with point 0
    // for the tyre to close.
    auto at = [&](float x, float radius, int s) {
        const glm::vec2 c = circle_point(s, wheel_segments);
        return glm::vec3{x, w.y + radius * c.y, w.z + radius * c.x};
    };
    auto add = [&](FlatFace f, CarSurface surface) {
        std::vector<glm::vec2> uv = wheel_uv(f, w, width);
        out.push_back({std::move(f), std::move(uv), surface, index});
    };
    const glm::vec3 out_dir{side, 0.0f, 0.0f};
    std::vector<glm::vec3> hub, inner;
    for (int s = 0; s < wheel_segments; ++s) {
        const glm::vec2 c = circle_point(s, wheel_segments);
        const glm::vec3 radial{0.0f, c.y, c.x};
        add(flat_face({at(inner_x, w.radius, s), at(inner_x, w.radius, s + 1), at(outer_x, w.radius, s + 1),
                       at(outer_x, w.radius, s)},
                      radial),
            CarSurface::Tyre);
        add(flat_face({at(outer_x, w.radius, s), at(outer_x, w.radius, s + 1),
                       at(outer_x, rim_share * w.radius, s + 1), at(outer_x, rim_share * w.radius, s)},
                      out_dir),
            CarSurface::Tyre);
        // The discs' outlines are gathered one corner per step and closed as single 16-sided faces
        // after the loop. Only the outer side has a rim; the inner disc is tyre right across.
        hub.push_back(at(outer_x, rim_share * w.radius, s));
        inner.push_back(at(inner_x, w.radius, s));
    }
    add(flat_face(std::move(inner), -out_dir), CarSurface::Tyre);
    add(flat_face(std::move(hub), out_dir), CarSurface::Rim);
}

void add_box(const CarBox& box, std::vector<CarFace>& out) {
    const glm::vec3 lo = box.min, hi = box.max;
    const std::vector<glm::vec3> base = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    // Four coordinates suit every face because a prism on a four-cornered base has only
    // four-cornered faces.
    static const std::vector<glm::vec2> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (FlatFace& f : prism(base, {0.0f, hi.y - lo.y, 0.0f})) out.push_back({std::move(f), uv, box.surface, -1});
}

// Factors above 1 are fine, as channel clamps: 230 * 1.35 ends at 255. Alpha is left alone.
Rgba scaled(Rgba c, float k) {
    return {channel(c.r * k), channel(c.g * k), channel(c.b * k), c.a};
}

// Rows are shares of the height, multiplied before dividing to keep whole-number precision: at 128
// rows the stripe covers 51 to 75. Through body_uv it runs along the middle of the roof and also
// as a band along the flanks.
void paint_body(Canvas& canvas, PixelRect r, const CarPaint& paint) {
    const std::uint32_t h = r.height();
    canvas.fill(r, paint.body);
    // A stripe along the middle, edged with fine lines, and a darker sill.
    canvas.fill({r.x0, r.y0 + h * 40 / 100, r.x1, r.y0 + h * 60 / 100}, paint.stripe);
    canvas.fill({r.x0, r.y0 + h * 38 / 100, r.x1, r.y0 + h * 40 / 100}, paint.trim);
    canvas.fill({r.x0, r.y0 + h * 60 / 100, r.x1, r.y0 + h * 62 / 100}, paint.trim);
    canvas.fill({r.x0, r.y0 + h * 85 / 100, r.x1, r.y1}, scaled(paint.body, 0.7f));
}

// A woven pattern of two shades in 8-pixel squares.
void paint_weave(Canvas& canvas, PixelRect r, Rgba base) {
    // Squares are counted from the rectangle's own corner, so the weave looks the same wherever
    // the rectangle lies on the canvas.
    const Rgba light = scaled(base, 1.35f);
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
        for (std::uint32_t x = r.x0; x < r.x1; ++x)
            canvas.put(x, y, (((x - r.x0) / 8 + (y - r.y0) / 8) % 2) ? light : base);
}

void paint_tyre(Canvas& canvas, PixelRect r) {
    canvas.fill(r, {30, 30, 32, 255});
    // Dark grooves three rows deep start at rows 6, 20, 34 and so on.
    for (std::uint32_t y = r.y0 + 6; y < r.y1; y += 14) canvas.fill({r.x0, y, r.x1, y + 3}, {16, 16, 18, 255});
}

// A bright ring round a dark hub with five spokes.
void paint_rim(Canvas& canvas, PixelRect r) {
    canvas.fill(r, {52, 52, 56, 255});
    const float cx = static_cast<float>(r.x0 + r.x1) / 2.0f;
    const float cy = static_cast<float>(r.y0 + r.y1) / 2.0f;
    const float radius = static_cast<float>(std::min(r.width(), r.height())) / 2.0f;
    const Rgba metal{190, 192, 198, 255};
    for (std::uint32_t y = r.y0; y < r.y1; ++y) {
        for (std::uint32_t x = r.x0; x < r.x1; ++x) {
            // Measured from pixel centres, which keeps the picture symmetrical about the hub.
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy) / radius;
            bool lit = (d > 0.8f && d < 0.95f) || d < 0.18f;
            for (int s = 0; s < 5 && !lit && d < 0.8f; ++s) {
                const glm::vec2 a = circle_point(s, 5);
                // Distance along the spoke and distance off its line. Without the test for a
                // positive along, each spoke would continue through the hub and ten would show. At
                // a radius of 64, pixels within 4.48 of the line are lit.
                const float along = dx * a.x + dy * a.y;
                const float off = std::fabs(dx * a.y - dy * a.x);
                lit = along > 0.0f && off < 0.07f * radius;
            }
            if (lit) canvas.put(x, y, metal);
        }
    }
}

void paint_lamp(Canvas& canvas, PixelRect r) {
    canvas.fill(r, {40, 40, 44, 255});
    // The dark border is a tenth of the shorter side but at least two pixels: 64 by 32 gives 3.
    const std::uint32_t b = std::max<std::uint32_t>(2, std::min(r.width(), r.height()) / 10);
    canvas.fill({r.x0 + b, r.y0 + b, r.x1 - b, r.y1 - b}, {236, 236, 222, 255});
}

}  // namespace

// A wheel's faces carry its position in shape.wheels, so reordering the wheels changes the
// indices.
std::vector<CarFace> car_faces(const CarShape& shape) {
    std::vector<CarFace> out;
    add_body(shape, out);
    for (std::size_t i = 0; i < shape.wheels.size(); ++i) {
        add_wheel(shape.wheels[i], static_cast<int>(i), shape.tyre_width, out);
    }
    for (const CarBox& box : shape.boxes) add_box(box, out);
    return out;
}

// The final flag is true for exactly the surfaces that paint_car_surface paints, and those have a
// white colour; glass and tail lamps carry their colour here instead. Keep the two switches in
// step.
SurfaceLook car_surface_look(CarSurface surface) {
    switch (surface) {
        case CarSurface::Paint: return {0.3f, 0.6f, 0.5f, glm::vec3{1.0f}, true};
        case CarSurface::Trim: return {0.5f, 0.2f, 0.5f, glm::vec3{1.0f}, true};
        case CarSurface::Glass: return {0.05f, 0.0f, 0.9f, glm::vec3{0.04f, 0.05f, 0.07f}, false};
        case CarSurface::Lamp: return {0.1f, 0.0f, 0.8f, glm::vec3{1.0f}, true};
        case CarSurface::TailLamp: return {0.2f, 0.0f, 0.5f, glm::vec3{0.7f, 0.02f, 0.03f}, false};
        case CarSurface::Tyre: return {0.9f, 0.0f, 0.3f, glm::vec3{1.0f}, true};
        case CarSurface::Rim: return {0.25f, 0.9f, 0.5f, glm::vec3{1.0f}, true};
    }
    return {0.5f, 0.0f, 0.5f, glm::vec3{1.0f}, false};
}

// Glass and tail lamps leave the rectangle as it was. Only paint and trim depend on the car's
// colours.
void paint_car_surface(Canvas& canvas, PixelRect rect, CarSurface surface, const CarPaint& paint) {
    switch (surface) {
        case CarSurface::Paint: paint_body(canvas, rect, paint); break;
        case CarSurface::Trim: paint_weave(canvas, rect, paint.trim); break;
        case CarSurface::Tyre: paint_tyre(canvas, rect); break;
        case CarSurface::Rim: paint_rim(canvas, rect); break;
        case CarSurface::Lamp: paint_lamp(canvas, rect); break;
        case CarSurface::Glass:
        case CarSurface::TailLamp: break;
    }
}

}  // namespace dunevar::packed
