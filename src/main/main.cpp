/*
 * Passes the command line to main_entry, whose result is the exit code.
 */
#include "main/entry.hpp"
#include "main/services.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
    using namespace dunevar::main;
    return main_entry(platform::process_arguments(argc, argv), program_services());
}
