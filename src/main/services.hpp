#pragma once

#include "main/dispatch.hpp"

namespace dunevar::main {

// The services of the shipped program: the real ROM loading, updater, tool
// modes, server and game.
Services program_services();

}  // namespace dunevar::main
