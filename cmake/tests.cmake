# dunevar_test(NAME <name> [HEAVY] SOURCES <files...> LIBS <targets...> [LONG <patterns...>])
# Builds one GoogleTest program and registers its tests with CTest.
# HEAVY marks programs whose tests take many seconds each (whole races end to
# end): they get the label "heavy" (ctest -L heavy picks them) and a high
# cost, so a parallel ctest starts them first instead of leaving them for the
# end. Tests matching a LONG pattern (GoogleTest filter syntax, e.g.
# Suite.Test or Suite/Param.Test/*) carry the label "long" as well: the
# sanitizer run of the test script leaves them out.
function(dunevar_test)
    cmake_parse_arguments(T "HEAVY" "NAME" "SOURCES;LIBS;LONG" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # One variable per property: a list value would be split by the discovery step.
    set(environment ENVIRONMENT "SDL_VIDEODRIVER=offscreen" ENVIRONMENT_MODIFICATION "SDL_AUDIODRIVER=set:dummy")
    set(heavy_cost)
    if(T_HEAVY)
        set(heavy_cost COST 1000)
    endif()
    set(filter "")
    if(T_LONG)
        list(JOIN T_LONG ":" long_filter)
        set(filter "-${long_filter}")
        gtest_discover_tests(${T_NAME}
            DISCOVERY_MODE PRE_TEST
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${long_filter}"
            TEST_LIST ${T_NAME}_LONG_TESTS
            PROPERTIES ${environment} LABELS long COST 2000)
    endif()
    if(T_HEAVY)
        gtest_discover_tests(${T_NAME}
            DISCOVERY_MODE PRE_TEST
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${filter}"
            PROPERTIES ${environment} LABELS heavy ${heavy_cost})
    else()
        gtest_discover_tests(${T_NAME}
            DISCOVERY_MODE PRE_TEST
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${filter}"
            PROPERTIES ${environment})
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
