# The file cache (a second instance from it) and the rate limit, on the built program.
add_executable(bench_cache bench_cache.cpp)
target_link_libraries(bench_cache PRIVATE qs_bench_support benchmark::benchmark Qt6::Core)
target_compile_definitions(bench_cache PRIVATE
    QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_cache quarrystone)
set_target_properties(bench_cache PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
