# `quarrystone install --jobs N` against curl, near and distant; resuming; memory with 16 at once.
add_executable(bench_transfer bench_transfer.cpp)
target_link_libraries(bench_transfer PRIVATE qs_bench_support benchmark::benchmark)
target_compile_definitions(bench_transfer PRIVATE
    QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_transfer quarrystone)
set_target_properties(bench_transfer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
