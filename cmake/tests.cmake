# What the test programs of this build can use beyond the processor and the
# file system. A cross-built Windows tree runs its tests under Wine, which has
# neither an OpenGL context nor an audio device here.
if(CMAKE_CROSSCOMPILING)
    set(dunevar_test_devices_default "")
else()
    set(dunevar_test_devices_default gl audio-device)
endif()
set(DUNEVAR_TEST_DEVICES "${dunevar_test_devices_default}" CACHE STRING
    "What test programs may use here (gl, audio-device); programs that need more are not run")

# dunevar_test(NAME <name> [HEAVY] SOURCES <files...> LIBS <targets...>
#              [NEEDS <gl|audio-device|network-transport>...] [LONG <patterns...>])
# Builds one GoogleTest program and registers its tests with CTest.
# A program that NEEDS what this build's tests cannot use is left out of the
# default build and shows in CTest as one test that did not run (label
# "needs-<what>"), so it is never skipped without a word. The network
# transport is there wherever ENet is.
# HEAVY marks programs whose tests take many seconds each (whole races end to
# end): they get the label "heavy" (ctest -L heavy picks them) and a high
# cost, so a parallel ctest starts them first instead of leaving them for the
# end. Tests matching a LONG pattern (GoogleTest filter syntax, e.g.
# Suite.Test or Suite/Param.Test/*) carry the label "long" instead: the
# sanitizer run of the test script leaves them out.
# A cross build labels each test with its program instead, so that the
# Windows stage can pick programs (a test carries one label: the discovery
# step splits list values).
function(dunevar_test)
    cmake_parse_arguments(T "HEAVY" "NAME" "SOURCES;LIBS;NEEDS;LONG" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(available ${DUNEVAR_TEST_DEVICES})
    if(ENET_FOUND)
        list(APPEND available network-transport)
    endif()
    set(unmet ${T_NEEDS})
    if(unmet AND available)
        list(REMOVE_ITEM unmet ${available})
    endif()
    if(unmet)
        set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
        list(TRANSFORM unmet PREPEND "needs-")
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES DISABLED ON LABELS "${unmet}")
        return()
    endif()
    # One variable per property: a list value would be split by the discovery step.
    set(environment ENVIRONMENT "SDL_VIDEODRIVER=offscreen" ENVIRONMENT_MODIFICATION "SDL_AUDIODRIVER=set:dummy")
    set(labels)
    set(long_labels)
    if(CMAKE_CROSSCOMPILING)
        set(labels LABELS ${T_NAME})
        set(long_labels LABELS ${T_NAME})
    else()
        if(T_HEAVY)
            set(labels LABELS heavy COST 1000)
        endif()
        set(long_labels LABELS long COST 2000)
    endif()
    set(filter "")
    if(T_LONG)
        list(JOIN T_LONG ":" long_filter)
        set(filter "-${long_filter}")
        gtest_discover_tests(${T_NAME}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${long_filter}"
            TEST_LIST ${T_NAME}_LONG_TESTS
            PROPERTIES ${environment} ${long_labels})
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        TEST_FILTER "${filter}"
        PROPERTIES ${environment} ${labels})
endfunction()

# The path of a program built here, as the test programs of this build see
# it. Under Wine the build machine's root folder is drive Z:.
function(dunevar_program_path var target)
    if(WIN32 AND CMAKE_HOST_UNIX)
        set(${var} "Z:$<TARGET_FILE:${target}>" PARENT_SCOPE)
    else()
        set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    endif()
endfunction()

# Inputs the fuzz tests feed their decoders, as a count per 100,000 parts of
# which each test takes its share. The sanitizer build runs ten times more.
set(DUNEVAR_FUZZ_ITERATIONS 100000 CACHE STRING "Inputs of the fuzz tests, before each test's share")

# dunevar_fuzz_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# A test program of hostile inputs, told the configured input count.
function(dunevar_fuzz_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    dunevar_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE DUNEVAR_FUZZ_ITERATIONS=${DUNEVAR_FUZZ_ITERATIONS})
endfunction()
