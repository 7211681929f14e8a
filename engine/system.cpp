/*
 * Ends the process when a required resource is absent, after reporting the system and type to both
 * the log and stderr; it does not return.
 */
#include "engine/system.hpp"

#include <cstdio>

#include "engine/log.hpp"

namespace engine::detail {

void missing_resource(std::string_view type, std::string_view system) {
    log_error("engine::system", "system {} needs resource {}, which does not exist", system, type);
    std::fprintf(stderr, "system %.*s needs resource %.*s, which does not exist\n",
                 static_cast<int>(system.size()), system.data(), static_cast<int>(type.size()),
                 type.data());
    std::abort();
}

}  // namespace engine::detail
