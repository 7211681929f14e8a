// A small program the process and applier tests start, the same on every
// system:
//   process_child record <file> [args...]  writes its working folder, then
//                                          each argument, one per line
//   process_child sleep <seconds>          waits that long
// Anything else ends it at once.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/parse.hpp"
#include "platform/arguments.hpp"
#include "platform/files.hpp"

int main(int argc, char** argv) {
    const platform::Arguments args = platform::process_arguments(argc, argv);
    if (args.size() >= 3 && args[1] == "record") {
        std::ofstream out(platform::path_from_text(args[2]), std::ios::binary);
        out << platform::path_text(std::filesystem::current_path());
        for (std::size_t i = 3; i < args.size(); ++i) out << '\n' << args[i];
        return out ? 0 : 1;
    }
    if (args.size() >= 3 && args[1] == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(base::parse_u32(args[2]).value_or(0)));
        return 0;
    }
    return 0;
}
