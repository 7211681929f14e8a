/*
 * Tests how the car list is made from the game's file table. Each file becomes one car: its name
 * is the id and, through a hash, sets the handling, while its position in the list sets the
 * colour. The colour and handling functions are tested alone first, then the list over hand-made
 * files, and last the car source over a table read from a built image.
 */
#include "games/cruisn/cars.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar::cruisn;

// Compares each channel within a few units in the last place, as the expected decimals need not
// match the computed floats bit for bit.
void expect_colour(glm::vec3 got, glm::vec3 want) {
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
}

TEST(HueColour, OnceRoundTheWheel) {
    struct Case {
        float h;
        glm::vec3 want;
    };
    // Channels run between 0.15 and 0.9. At 1/12 green is halfway up its rise from red to yellow:
    // 0.15 + 0.75 x 0.5 = 0.525.
    const Case cases[] = {
        {0.0f, {0.9f, 0.15f, 0.15f}},       // red
        {1.0f / 12.0f, {0.9f, 0.525f, 0.15f}},
        {1.0f / 6.0f, {0.9f, 0.9f, 0.15f}},  // yellow
        {0.5f, {0.15f, 0.9f, 0.9f}},         // cyan
        {5.0f / 6.0f, {0.9f, 0.15f, 0.9f}},  // magenta
        {-1.0f, {0.9f, 0.9f, 0.9f}},         // fmod keeps the dividend's sign: no wrap below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        expect_colour(hue_colour(c.h), c.want);
    }
}

TEST(ExoticaHandling, BytesOfTheFnv1aHashLowestFirst) {
    // FNV-1a of "" is 0x811C9DC5, of "a" 0xE40C292C.
    struct Case {
        const char* id;
        float b0, b1, b2, b3;
    };
    // Each byte is scaled from 0..255 onto the range of one property. For the empty id the lowest
    // byte is 0xC5 = 197, so the top speed is 700 + 110 x 197 / 255 = 784.98, and no id can leave
    // 700 to 810.
    const Case cases[] = {{"", 0xC5, 0x9D, 0x1C, 0x81}, {"a", 0x2C, 0x29, 0x0C, 0xE4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Handling h = exotica_handling(c.id);
        EXPECT_EQ(h.top_speed, 700.0f + 110.0f * c.b0 / 255.0f);
        EXPECT_EQ(h.acceleration, 380.0f + 140.0f * c.b1 / 255.0f);
        EXPECT_EQ(h.grip, 0.8f + 0.15f * c.b2 / 255.0f);
        EXPECT_EQ(h.steering, 1.9f + 0.5f * c.b3 / 255.0f);
    }
    EXPECT_FLOAT_EQ(exotica_handling("").top_speed, 784.98039f);
    EXPECT_FLOAT_EQ(exotica_handling("a").steering, 2.3470588f);
}

TEST(ExoticaCars, OneEntryPerFileInTableOrder) {
    const auto model = std::make_shared<const dunevar::world::DecodedModel>();
    // A repeated name, a name differing only in case and an entirely empty entry must all stay in
    // the list, as nothing is merged or dropped.
    const std::vector<ExoticaFile> files = {
        {"DIABLO", "Lamborghini Diablo", model},
        {"diablo", "", nullptr},
        {"DIABLO", "Second Diablo", nullptr},
        {"", "", nullptr},
    };
    const auto cars = list_exotica_cars(files);
    ASSERT_EQ(cars.size(), 4u);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& car = cars[i];
        EXPECT_EQ(car.id, files[i].name);
        EXPECT_EQ(car.display_name, files[i].title);
        EXPECT_EQ(car.source, "Cruis'n Exotica");
        EXPECT_EQ(car.exotica_model, files[i].model);  // shared, not copied
        EXPECT_EQ(car.model, nullptr);
        EXPECT_EQ(car.rom_kart, nullptr);
        EXPECT_FALSE(car.flying);
        EXPECT_EQ(car.top_speed, exotica_handling(files[i].name).top_speed);
        // The hue is the position divided by the number of cars, so adding a file shifts the
        // colour of the cars after the first.
        EXPECT_EQ(car.color, hue_colour(static_cast<float>(i) / 4.0f));
    }
    // Equal ids drive alike; the colour follows the position only.
    EXPECT_EQ(cars[0].grip, cars[2].grip);
    EXPECT_EQ(cars[0].steering, cars[2].steering);
    // The hash is taken over the name as written, so a change of case gives other handling.
    EXPECT_NE(cars[0].top_speed, cars[1].top_speed);
    EXPECT_NE(cars[0].color, cars[2].color);
}

TEST(ExoticaCars, SourceOverSharedData) {
    support::ImageBuilder b(support::Game::Cruisn);
    support::write_exotica_table(b, std::vector<support::ExoticaEntry>{{"VIPER", support::exotica_title_file("Viper")}});
    auto data = read_exotica_data(b.image());
    ASSERT_TRUE(data.ok());
    const ExoticaCarSource source(std::make_shared<const ExoticaData>(std::move(data).value()));
    EXPECT_EQ(source.car_source_name(), "Cruis'n Exotica");
    const auto cars = source.source_cars();
    // One entry is written here, yet the list has a car for each of the 28 table rows.
    ASSERT_EQ(cars.size(), 28u);
    EXPECT_EQ(cars[0].id, "VIPER");
    EXPECT_EQ(cars[0].display_name, "Viper");
    expect_colour(cars[0].color, {0.9f, 0.15f, 0.15f});
    // Position 14 of 28 is hue 0.5.
    expect_colour(cars[14].color, hue_colour(0.5f));
}

}  // namespace
