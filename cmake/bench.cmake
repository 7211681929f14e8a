# dunevar_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
function(dunevar_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    # Benchmarks allocate as the game does.
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} dunevar_large_pages benchmark::benchmark benchmark::benchmark_main)
endfunction()
