# `quarrystone install` of a 300-file Modrinth pack against the same files from our XML
# catalogue, from the same loopback server, in the same run.
add_executable(bench_modrinth bench_modrinth.cpp)
target_link_libraries(bench_modrinth PRIVATE qs_bench_support qs_hash PkgConfig::LIBZIP
                      benchmark::benchmark)
target_compile_definitions(bench_modrinth PRIVATE
    QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_modrinth quarrystone)
set_target_properties(bench_modrinth PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
