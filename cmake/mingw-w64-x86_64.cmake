# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, posix thread
# model (std::thread and std::mutex need it).
#
#   cmake -S . -B build-windows -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DDUNEVAR_WINDOWS_PREFIX=<the prefix scripts/build-windows-prefix prints>
#
# Libraries are looked up only in the cross-built prefix and in the tool
# chain's own folder (zlib from libz-mingw-w64-dev), never among the build
# machine's. Programs built here run under Wine when CMake or CTest needs to
# run one (test discovery, the tests themselves).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUNEVAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUNEVAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUNEVAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DUNEVAR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${DUNEVAR_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DUNEVAR_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Checks that compile test programs see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DUNEVAR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${DUNEVAR_MINGW_TRIPLET})
if(DUNEVAR_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${DUNEVAR_WINDOWS_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${DUNEVAR_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' files only.
set(ENV{PKG_CONFIG_LIBDIR} "${DUNEVAR_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${DUNEVAR_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Debian's wine64 package installs the loader here, with no command on PATH.
find_program(DUNEVAR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(DUNEVAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
endif()
