/*
 * Checks plain writes, creating nested folders and the atomic replace, which fills a neighbouring
 * ".part" file and renames it to the final name. New content is given either as bytes or by a
 * callback that writes to the open part file. The failure cases look at both sides: what was under
 * the final name must survive, and the part file must be gone.
 */
#include "platform/files.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.hpp"

#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

TEST(Files, WriteReplacesAndReportsTheSystemError) {
    support::TempDir dir;
    const auto path = dir.path() / "a.txt";
    ASSERT_TRUE(platform::write_file(path, "long first text").ok());
    // "short" has 5 characters and the first text 15, so a write that did not cut the file would
    // leave 10 old ones behind.
    ASSERT_TRUE(platform::write_file(path, "short").ok());
    EXPECT_EQ(support::read_text_file(path), "short");

    const auto missing = platform::write_file(dir.path() / "no" / "a.txt", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), "No such file or directory (os error 2)");
}

TEST(Files, CreateFolderAll) {
    support::TempDir dir;
    EXPECT_TRUE(platform::create_folder_all(dir.path() / "a" / "b").ok());
    // The folders are there by now, and that must count as success, so callers need not check
    // first.
    EXPECT_TRUE(platform::create_folder_all(dir.path() / "a" / "b").ok());
    ASSERT_TRUE(platform::write_file(dir.path() / "file", "").ok());
    // A plain file stands where a parent folder is needed, so creation has to fail.
    EXPECT_FALSE(platform::create_folder_all(dir.path() / "file" / "c").ok());
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Files, AtomicReplaceLeavesNoPartFile) {
    support::TempDir dir;
    const auto path = dir.path() / "track.obj";
    ASSERT_TRUE(platform::replace_file_atomically(path, bytes_of("a longer first version")).ok());
    ASSERT_TRUE(platform::replace_file_atomically(path, bytes_of("second")).ok());
    EXPECT_EQ(support::read_text_file(path), "second");
    // The suffix is added to the whole name, after the existing extension.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "track.obj.part"));

    // A link at the final name is replaced, not written through.
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    const auto target = dir.path() / "target";
    ASSERT_TRUE(platform::write_file(target, "kept").ok());
    std::filesystem::create_symlink(target, dir.path() / "link");
    ASSERT_TRUE(platform::replace_file_atomically(dir.path() / "link", bytes_of("new")).ok());
    // Only the link itself may give way to the new file; the file it pointed to keeps its text.
    EXPECT_EQ(support::read_text_file(target), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "link"));
    EXPECT_EQ(support::read_text_file(dir.path() / "link"), "new");
}

TEST(Files, AtomicReplaceFailuresKeepTheOldFile) {
    support::TempDir dir;
    const auto missing = platform::replace_file_atomically(dir.path() / "no" / "a.wav", bytes_of("x"));
    ASSERT_FALSE(missing.ok());
    // The text for a missing folder is taken from the support helpers instead of being spelled out
    // here.
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_folder_code));

    // A folder under the final name: the rename fails, the part file goes.
    std::filesystem::create_directory(dir.path() / "busy");
    // The inner folder lets the check below see that the old folder survived with its contents.
    std::filesystem::create_directory(dir.path() / "busy" / "inside");
    const auto blocked = platform::replace_file_atomically(dir.path() / "busy", bytes_of("x"));
    EXPECT_FALSE(blocked.ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "busy" / "inside"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "busy.part"));

    // Content written in parts: a part that fails keeps the old file and removes the part file.
    const auto path = dir.path() / "song.wav";
    ASSERT_TRUE(platform::replace_file_atomically(path, bytes_of("old")).ok());
    // The write succeeds before the callback fails, so there is a partly filled file to clean up.
    // The callback's own error must reach the caller unchanged; had the write failed, TRY_STATUS
    // would have returned that error instead.
    const auto failed = platform::replace_file_atomically(path, [](platform::OutputFile& file) -> base::Status {
        TRY_STATUS(file.write_all(bytes_of("half of the new")));
        return base::fail("render stopped");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().short_form(), "render stopped");
    EXPECT_EQ(support::read_text_file(path), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "song.wav.part"));
    // Two writes in a row must follow one another in the file: "new " and "song" give "new song",
    // which replaces "old" only once the callback has succeeded.
    ASSERT_TRUE(platform::replace_file_atomically(path, [](platform::OutputFile& file) -> base::Status {
        TRY_STATUS(file.write_all(bytes_of("new ")));
        return file.write_all(bytes_of("song"));
    }).ok());
    EXPECT_EQ(support::read_text_file(path), "new song");
}

}  // namespace
