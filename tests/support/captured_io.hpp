#pragma once
// A tool mode's streams and environment held in memory: what a test hands a
// mode in place of standard output, standard error and the process
// environment, so the mode runs in process and its lines can be read back.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/tool_io.hpp"

namespace support {

struct CapturedIo {
    std::string out;
    std::string detail;
    std::map<std::string, std::string> env;  // the defined variables

    // Writes into this object, which must outlive the result.
    base::ToolIo io() {
        return {[this](std::string_view text) { out += text; }, [this](std::string_view text) { detail += text; },
                [this](const char* name) -> std::optional<std::string> {
                    const auto it = env.find(name);
                    if (it == env.end()) return std::nullopt;
                    return it->second;
                }};
    }
};

// What a mode ended with: nothing on success, else its error's short form.
inline std::optional<std::string> error_text(const base::Status& s) {
    if (s.ok()) return std::nullopt;
    return s.error().short_form();
}

}  // namespace support
