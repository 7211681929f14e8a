/*
 * Checks the durable replace, which writes the new content under a staging name given by the
 * caller and then renames it to the final name. Each test works in its own temporary folder and
 * looks at what is left on disk: the content, the staging file, links and the old data after a
 * failure.
 */
#include "platform/file_io.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileIo, DurableReplaceGoesThroughTheStagingFile) {
    support::TempDir dir;
    const fs::path path = dir.path() / "state.bin";
    const fs::path staging = dir.path() / "state.bin.next";
    ASSERT_TRUE(platform::replace_file_durably(path, staging, bytes_of("a longer first version")).ok());
    // Shorter than the first version, so any tail of the old content would show up in the
    // comparison.
    ASSERT_TRUE(platform::replace_file_durably(path, staging, bytes_of("second")).ok());
    EXPECT_EQ(support::read_text_file(path), "second");
    EXPECT_FALSE(fs::exists(staging));

    // A staging file left by an interrupted write is simply written over.
    ASSERT_TRUE(platform::write_file(staging, "left over and long").ok());
    ASSERT_TRUE(platform::replace_file_durably(path, staging, bytes_of("third")).ok());
    EXPECT_EQ(support::read_text_file(path), "third");
}

TEST(FileIo, DurableReplaceNeverFollowsLinks) {
    support::TempDir dir;
    const fs::path target = dir.path() / "target";
    ASSERT_TRUE(platform::write_file(target, "kept").ok());
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    // Both names link to the same target, so writing through either one would change its "kept"
    // text. Afterwards the final name must be a plain file.
    fs::create_symlink(target, dir.path() / "staging");
    fs::create_symlink(target, dir.path() / "final");
    ASSERT_TRUE(platform::replace_file_durably(dir.path() / "final", dir.path() / "staging", bytes_of("new")).ok());
    EXPECT_EQ(support::read_text_file(target), "kept");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "final"));
    EXPECT_EQ(support::read_text_file(dir.path() / "final"), "new");
}

TEST(FileIo, DurableReplaceFailuresKeepTheOldFile) {
    support::TempDir dir;
    // The parent folder "no" does not exist, so the staging file cannot be created and the
    // system's own error has to come back.
    const auto missing =
        platform::replace_file_durably(dir.path() / "no" / "a", dir.path() / "no" / "a.next", bytes_of("x"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_folder_code));

    // A folder under the final name: the rename fails and the folder stays.
    fs::create_directories(dir.path() / "busy" / "inside");
    EXPECT_FALSE(platform::replace_file_durably(dir.path() / "busy", dir.path() / "busy.next", bytes_of("x")).ok());
    EXPECT_TRUE(fs::is_directory(dir.path() / "busy" / "inside"));
}

}  // namespace
