// The test-only entry: the program's real entry, dispatch and modes over a
// synthetic ROM set instead of the player's images.
//
//   fixture_entry <set> [program arguments...]
//
// <set> names one of the sets of fixture_roms.hpp; the dispatch sees the
// program path followed by the remaining arguments, exactly as the program
// would. Standard output, standard error, the exit status, the settings
// folder (XDG_CONFIG_HOME) and every file a mode writes are the program's.
// A message box is written to standard error as "message box: {title}: {body}".
// Never part of the shipped program, which keeps its digest checks.

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "main/fixture_roms.hpp"
#include "main/entry.hpp"
#include "main/services.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
    using namespace dunevar::main;
    const Arguments all = platform::process_arguments(argc, argv);
    const auto options = all.size() > 1 ? fixture::rom_set_options(all[1]) : std::nullopt;
    if (!options) {
        std::fputs("usage: fixture_entry full|broken|bare [program arguments...]\n", stderr);
        return 2;
    }
    Arguments args{all[0]};
    args.insert(args.end(), all.begin() + 2, all.end());

    Services services = program_services();
    services.load_saved_roms = [&options](const Arguments&) -> base::Result<RomHandles> {
        return fixture::rom_handles(*options);
    };
    // The fixture's images always load, so the first-run setup never runs.
    services.run_rom_setup = [](const base::Error& load_error) -> base::Result<std::optional<RomHandles>> {
        return load_error;
    };
    services.show_message_box = [](std::string_view title, std::string_view body, bool) {
        const std::string line = fmt::format("message box: {}: {}\n", title, body);
        std::fwrite(line.data(), 1, line.size(), stderr);
    };
    return main_entry(args, services);
}
