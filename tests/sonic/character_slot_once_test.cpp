// The process-wide slots, in a program of their own: a slot is filled on
// first use and never again, so this program's one test sets the files up
// before anything asks for a character.

#include "sonic/character_slots.hpp"

#include <gtest/gtest.h>

#include "character_file.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "sonic/character_entries.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;

TEST(CharacterSlots, LoadedOnceAndSharedByEveryEntry) {
    const support::ScratchSettings settings;
    std::filesystem::create_directories(settings.folder());
    const fixture::CharacterFile sonic_file = fixture::small_character();
    fixture::CharacterFile broken_shadow = fixture::plain_character();  // a Sonic file under Shadow's name
    const std::vector<std::uint8_t> sonic_bytes = sonic_file.file();
    const std::vector<std::uint8_t> shadow_bytes = broken_shadow.file();
    ASSERT_TRUE(platform::replace_file_contents(settings.folder() / "sonic.bin.z", sonic_bytes).ok());
    ASSERT_TRUE(platform::replace_file_contents(settings.folder() / "shadow.bin.z", shadow_bytes).ok());

    testing::internal::CaptureStderr();
    const world::CarEntry sonic = sonic::build_sonic_entry();
    const world::CarEntry shadow = sonic::build_shadow_entry();
    const world::CarEntry deviljin = sonic::build_deviljin_entry();
    const world::CarEntry flash = sonic::build_flash_entry();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Sonic private audio: 2 original effects/English reactions loaded\n"
                   "Shadow import " + platform::path_text(settings.folder() / "shadow.bin.z") +
                       ": unsupported character import\n");

    // The loaded character: the slot's model in every entry.
    ASSERT_TRUE(sonic.model);
    const auto import = sonic::sonic_import();
    ASSERT_TRUE(import);
    EXPECT_EQ(sonic.model, import->model);
    EXPECT_EQ(sonic::build_sonic_entry().model, sonic.model);
    EXPECT_EQ(sonic.model->parts.size(), 3u);

    // Missing and broken files leave the entries without a model, for good:
    // a file put in place now is not looked at.
    EXPECT_FALSE(shadow.model);
    EXPECT_FALSE(deviljin.model);
    EXPECT_FALSE(flash.model);
    ASSERT_TRUE(platform::replace_file_contents(settings.folder() / "flash.bin.z", sonic_bytes).ok());
    EXPECT_FALSE(sonic::build_flash_entry().model);
    EXPECT_FALSE(sonic::flash_import());

    // Animations go with the very model object, not with equal content.
    EXPECT_EQ(sonic::sonic_animations_for(sonic.model), import->animations);
    const auto twin = std::make_shared<const world::VehicleModel>(*sonic.model);
    EXPECT_FALSE(sonic::sonic_animations_for(twin));
    EXPECT_FALSE(sonic::sonic_animations_for(nullptr));
    EXPECT_FALSE(sonic::shadow_animations_for(sonic.model));
    EXPECT_FALSE(sonic::flash_animations_for(sonic.model));
    EXPECT_FALSE(sonic::deviljin_animations_for(sonic.model));

    // Sounds by id, and the ball.
    ASSERT_TRUE(sonic::sonic_sound(7));
    EXPECT_EQ(sonic::sonic_sound(7)->sample_rate, 8000u);
    EXPECT_FALSE(sonic::sonic_sound(8));
    EXPECT_FALSE(sonic::shadow_sound(7));
    ASSERT_TRUE(sonic::sonic_ball());
    EXPECT_EQ(sonic::sonic_ball(), import->ball);
    EXPECT_FALSE(sonic::shadow_ball());
}

}  // namespace
