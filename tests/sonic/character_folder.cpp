/*
 * Writes the given character files into a newly made scratch settings folder, stopping at the
 * first one that cannot be written.
 */
#include "character_folder.hpp"

#include <filesystem>

#include "platform/file_io.hpp"

namespace fixture {

void CharacterFolder::SetUp() {
    settings_.emplace();
    std::filesystem::create_directories(settings_->folder());
    for (const auto& [name, bytes] : files_) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(platform::replace_file_contents(settings_->folder() / name, bytes).ok());
    }
}

}  // namespace fixture
