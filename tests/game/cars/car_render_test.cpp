// A spawned car model drawn through OpenGL into a small image target.
#include <gtest/gtest.h>

#include "engine/gl/gl_scene.hpp"
#include "game/cars/car_models.hpp"

namespace {

using namespace gltest;

class CarRender : public GlScene {};

TEST_F(CarRender, CartridgeCarIsDrawnWithItsBakedLight) {
    // One untextured triangle across the whole view, standing in the car's
    // z = 0 plane once the model is centred and turned: its normal list
    // points nowhere, so its light is that of an upward normal.
    auto model = std::make_shared<dunevar::world::DecodedModel>();
    model->bounds_min = {-10.0f, -10.0f, 0.0f};
    model->bounds_max = {10.0f, 10.0f, 26.0f};
    dunevar::world::CourseMesh part;
    for (glm::vec3 p : {glm::vec3(-30, -40, 13), glm::vec3(30, -40, 13), glm::vec3(0, 40, 13)}) {
        dunevar::world::CourseVertex v;
        v.pos = p;
        part.vertices.push_back(v);
    }
    model->meshes = {part};
    model->normals = {{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)}};
    dunevar::world::CarEntry entry;
    entry.id = "EXOTICA";
    entry.exotica_model = model;

    Handle<Image> img = target(64, 64);
    camera(img);
    const Entity car = w().spawn(Transform::from_xyz(0.0f, -10.0f, 0.0f), Visibility::Inherited);
    CommandQueue queue;
    Commands commands(w(), queue);
    dunevar::game::spawn_car_model(commands, car, entry, {meshes(), materials(), images()});
    queue.apply(w());

    const gl::Pixels px = draw(img);
    const float light = 0.84788299f * 0.82f + 0.38f;
    const glm::ivec4 grey(srgb_byte(srgb_to_linear(0.6f) * light), srgb_byte(srgb_to_linear(0.6f) * light),
                          srgb_byte(srgb_to_linear(0.62f) * light), 255);
    EXPECT_TRUE(pixel_near(px, 32, 32, grey, 3));
    EXPECT_TRUE(pixel_near(px, 2, 2, grey, 3));
    EXPECT_TRUE(pixel_near(px, 61, 61, grey, 3));
}

}  // namespace
