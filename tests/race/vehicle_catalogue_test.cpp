// The eleven entries of the game's own vehicles: their records, their
// place at the end of every catalogue, and what two builds share.

#include "race/vehicle_catalogue.hpp"

#include <gtest/gtest.h>

#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;

// One expected catalogue record. It holds only plain values; whether a model must be present
// follows from the row's index, by first_character.
struct Want {
    const char* id;
    const char* name;
    const char* source;
    float top_speed, acceleration, grip, steering;
    glm::vec3 colour;
    bool flying;
};

// Row order matters: the tests match rows to entries by index, and rows 1, 5 and 6 are the Arwing
// and its two liveries.
const Want eleven[] = {
    {"JESKO", "Koenigsegg Jesko", "Pacific Coast 101", 810, 500, 0.94f, 2.3f, {0.75f, 0.8f, 0.75f}, false},
    {"ARWING", "Star Fox Arwing II", "Star Fox (imported aircraft)", 810, 500, 0.94f, 2.3f, {0.3f, 0.55f, 1.0f}, true},
    {"BOSSSHIP", "Evil Boss Ship", "Original (stacked Arwing hulls)", 780, 470, 0.92f, 2.0f, {0.8f, 0.05f, 0.05f},
     true},
    {"SESTO", "Lamborghini Sesto Elemento", "Imported vehicle", 810, 500, 0.94f, 2.3f, {0.3f, 0.32f, 0.34f}, false},
    {"TOURBILLON", "2026 Bugatti Tourbillon", "Imported vehicle", 810, 500, 0.94f, 2.3f, {0.075f, 0.24f, 0.38f},
     false},
    {"ARWING_RED_BLACK", "Arwing Red/Black", "Star Fox (imported aircraft)", 810, 500, 0.94f, 2.3f,
     {0.9f, 0.04f, 0.08f}, true},
    {"ARWING_BLUE_RED", "Arwing Blue/Red", "Star Fox (imported aircraft)", 810, 500, 0.94f, 2.3f,
     {0.08f, 0.35f, 0.95f}, true},
    {"SONIC", "Sonic the Hedgehog", "Sonic Adventure (local import)", 810, 500, 0.98f, 2.4f, {0.05f, 0.16f, 0.9f},
     false},
    {"SHADOW", "Shadow the Hedgehog", "Sonic Adventure 2 (local import)", 810, 500, 0.98f, 2.4f,
     {0.08f, 0.025f, 0.035f}, false},
    {"DEVILJIN", "Devil Jin", "Tekken 5 (local import)", 810, 500, 0.98f, 2.4f, {0.06f, 0.02f, 0.025f}, false},
    {"FLASH", "The Flash", "GTA V mod (local import)", 810, 500, 0.98f, 2.4f, {0.6f, 0.015f, 0.015f}, false},
};

// Index of SONIC, the first row whose model depends on character files. Rows 0 to 6 must have a
// model without them. Inserting a vehicle ahead of SONIC means raising this number.
constexpr std::size_t first_character = 7;

TEST(CustomVehicles, TheElevenEntries) {
    // Must be made before the entries are built and stay alive through the test, because the model
    // check below expects that no character files are found.
    const support::ScratchSettings no_character_files;
    const std::vector<world::CarEntry> entries = race::custom_vehicle_entries();
    ASSERT_EQ(entries.size(), race::custom_vehicle_count);
    // Both sizes are asserted, not just expected, since the loop indexes the two lists with the
    // same i and would read past the shorter one.
    ASSERT_EQ(std::size(eleven), race::custom_vehicle_count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const world::CarEntry& e = entries[i];
        const Want& w = eleven[i];
        SCOPED_TRACE(w.id);
        EXPECT_EQ(e.id, w.id);
        EXPECT_EQ(e.display_name, w.name);
        EXPECT_EQ(e.source, w.source);
        EXPECT_EQ(e.top_speed, w.top_speed);
        EXPECT_EQ(e.acceleration, w.acceleration);
        EXPECT_EQ(e.grip, w.grip);
        EXPECT_EQ(e.steering, w.steering);
        EXPECT_EQ(e.color, w.colour);
        EXPECT_EQ(e.flying, w.flying);
        EXPECT_FALSE(e.exotica_model);
        EXPECT_FALSE(e.rom_kart);
        // Without character files the characters are there, without a model.
        EXPECT_EQ(static_cast<bool>(e.model), i < first_character);
    }
    // The liveries repaint the stored Arwing.
    EXPECT_NE(entries[5].model->textures, entries[1].model->textures);
    EXPECT_NE(entries[6].model->textures, entries[1].model->textures);
    EXPECT_NE(entries[5].model->textures, entries[6].model->textures);
    // The parts are equal by value, so a livery differs from the stored Arwing in its textures and
    // not in its shape.
    EXPECT_EQ(entries[5].model->parts, entries[1].model->parts);
}

std::vector<std::string> ids_of(const std::vector<world::CarEntry>& catalogue) {
    std::vector<std::string> ids;
    for (const world::CarEntry& e : catalogue) ids.push_back(e.id);
    return ids;
}

// The expected lists are put together from three id groups, so a vehicle that is missing, added or
// moved fails here even when its record is right.
TEST(CustomVehicles, EveryCatalogueEndsWithThemInOrder) {
    std::vector<std::string> own;
    for (const Want& w : eleven) own.push_back(w.id);
    // SHADOW, DEVILJIN and FLASH are also ids of the game's own vehicles. The catalogue must keep
    // both copies: 6 cars, 4 karts and 11 own entries make 21 ids, with these three appearing
    // twice.
    std::vector<std::string> cars = {"CAR_A", "CAR_B", "CAR_C", "SHADOW", "DEVILJIN", "FLASH"};
    std::vector<std::string> karts = {"MARIO", "LUIGI", "PEACH", "YOSHI"};
    // Takes its first list by value, so cars and karts stay unchanged and can be used again for
    // the second catalogue.
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const support::FakeCars fake_cars(false);
    // The game and the dedicated server: the cars, the karts, then the eleven.
    EXPECT_EQ(ids_of(race::build_vehicle_catalogue(fake_cars, support::FakeCourses{})),
              joined(joined(cars, karts), own));
    // The race test leaves the karts out.
    EXPECT_EQ(ids_of(race::build_race_test_catalogue(fake_cars)), joined(cars, own));
}

TEST(CustomVehicles, TwoBuildsGiveEqualEntriesWithModelsOfTheirOwn) {
    const std::vector<world::CarEntry> a = race::custom_vehicle_entries();
    const std::vector<world::CarEntry> b = race::custom_vehicle_entries();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].id);
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].display_name, b[i].display_name);
        EXPECT_EQ(a[i].source, b[i].source);
        EXPECT_EQ(a[i].top_speed, b[i].top_speed);
        EXPECT_EQ(a[i].color, b[i].color);
        EXPECT_EQ(a[i].flying, b[i].flying);
        if (i < first_character) {
            // Asserted because the lines below dereference both pointers.
            ASSERT_TRUE(a[i].model && b[i].model);
            // The first check compares pointers and the second compares contents: each build makes
            // a new model object, and the two objects must be equal.
            EXPECT_NE(a[i].model, b[i].model);
            EXPECT_EQ(*a[i].model, *b[i].model);
        } else {
            // A character's entries share its slot's one model.
            EXPECT_EQ(a[i].model, b[i].model);
        }
    }
}

}  // namespace
