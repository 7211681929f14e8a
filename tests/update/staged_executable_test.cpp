/*
 * Checks that a staged executable is accepted only when its length, SHA-256 and leading "MZ" all
 * fit. The refusal cases each start from one valid file and asset and spoil a single property, so
 * the expected error text shows which check refused it.
 */
#include "update/staged_executable.hpp"

#include <gtest/gtest.h>

#include "release_fixture.hpp"
#include "support/system.hpp"

namespace {

using namespace update_test;
using dunevar::update::verify_staged_executable;

TEST(StagedExecutable, AcceptsTheFileItsAssetDescribes) {
    TempDir dir;
    const auto exe = fake_exe(200000, 3);  // several 64 KiB blocks
    write_file(dir.path() / "official.exe", exe);
    const auto s = verify_staged_executable(dir.path() / "official.exe", asset_for("/dunevar/releases/a", exe));
    EXPECT_TRUE(s.ok()) << s.error().short_form();
}

TEST(StagedExecutable, RefusesEveryMismatch) {
    TempDir dir;
    const auto exe = fake_exe(1000, 4);
    const auto asset = asset_for("/dunevar/releases/a", exe);
    auto longer = exe;
    longer.push_back(0);
    auto changed = exe;
    // The XOR changes the byte whatever the noise put there, and the length stays 1000, so only
    // the digest can differ.
    changed[500] ^= 0xFF;
    auto not_mz = exe;
    not_mz[1] = 'Y';
    // Computed from the altered bytes, so size and digest match and only the "MZ" check is left to
    // refuse the file.
    auto not_mz_asset = asset_for("/dunevar/releases/a", not_mz);
    auto bad_digest_text = asset;
    // Two characters, where a SHA-256 digest in hex has 64.
    bad_digest_text.sha256 = "zz";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
        dunevar::update::Asset asset;
        const char* error;
    };
    const Case cases[] = {
        {"one byte too long", longer, asset, "update size mismatch"},
        {"changed byte", changed, asset, "update checksum mismatch"},
        {"digest text of the wrong length", exe, bad_digest_text, "invalid digest/signature length"},
        {"no MZ signature", not_mz, not_mz_asset, "update is not a Windows executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path() / "f.exe", c.content);
        auto s = verify_staged_executable(dir.path() / "f.exe", c.asset);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().short_form(), c.error);
    }

    // A file that is not there gives the system's own error, not a mismatch.
    auto missing = verify_staged_executable(dir.path() / "missing.exe", asset);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_file_code));
}

}  // namespace
