#include "platform/files.hpp"

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"

namespace {

TEST(Files, WriteReplacesAndReportsTheSystemError) {
    support::TempDir dir;
    const auto path = dir.path() / "a.txt";
    ASSERT_TRUE(platform::write_file(path, "long first text").ok());
    ASSERT_TRUE(platform::write_file(path, "short").ok());
    EXPECT_EQ(support::read_text_file(path), "short");

    const auto missing = platform::write_file(dir.path() / "no" / "a.txt", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), "No such file or directory (os error 2)");
}

TEST(Files, CreateFolderAll) {
    support::TempDir dir;
    EXPECT_TRUE(platform::create_folder_all(dir.path() / "a" / "b").ok());
    EXPECT_TRUE(platform::create_folder_all(dir.path() / "a" / "b").ok());
    ASSERT_TRUE(platform::write_file(dir.path() / "file", "").ok());
    EXPECT_FALSE(platform::create_folder_all(dir.path() / "file" / "c").ok());
}

}  // namespace
