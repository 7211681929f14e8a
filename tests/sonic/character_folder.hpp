#pragma once
// A settings folder holding character files, put in place before the first
// test: the imported characters load once per process, from the first
// place that has their file, so a program that tests them installs this
// as a global test environment.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"

namespace fixture {

class CharacterFolder : public ::testing::Environment {
public:
    // (file name, bytes) of every file, such as "sonic.bin.z".
    explicit CharacterFolder(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files)
        : files_(std::move(files)) {}
    void SetUp() override;
    void TearDown() override { settings_.reset(); }

private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
    std::optional<support::ScratchSettings> settings_;
};

}  // namespace fixture
