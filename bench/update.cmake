# `quarrystone install` over an installed instance, and the cost of declared hashes.
add_executable(bench_update bench_update.cpp)
target_link_libraries(bench_update PRIVATE qs_bench_support qs_hash benchmark::benchmark)
target_compile_definitions(bench_update PRIVATE
    QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_update quarrystone)
set_target_properties(bench_update PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
