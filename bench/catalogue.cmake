# `quarrystone catalogue make` over 1,000 files of 1 MiB against sha256sum over the same files,
# in one run.
add_executable(bench_catalogue bench_catalogue.cpp)
target_link_libraries(bench_catalogue PRIVATE qs_bench_support benchmark::benchmark)
target_compile_definitions(bench_catalogue PRIVATE QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_catalogue quarrystone)
set_target_properties(bench_catalogue PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
