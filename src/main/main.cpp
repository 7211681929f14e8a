#include <cstdio>
#include <cstring>

#include "base/build_info.hpp"

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("DUNEVAR %.*s\n", static_cast<int>(base::version_text.size()), base::version_text.data());
            return 0;
        }
    }
    std::fprintf(stderr, "dunevar: nothing to run yet\n");
    return 1;
}
