/*
 * Copies the arguments into owned strings, program name included; a negative argc gives an empty
 * list.
 */
#include "platform/arguments.hpp"

namespace platform {

Arguments process_arguments(int argc, char** argv) {
    Arguments out;
    out.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

}  // namespace platform
