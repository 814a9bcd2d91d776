# `quarrystone install` against curl (then `sync -f` on the disk) on the same files from the
# same loopback server, on tmpfs and on the disk, with the file cache on and off.
add_executable(bench_cli bench_cli.cpp)
target_link_libraries(bench_cli PRIVATE qs_bench_support qs_hash benchmark::benchmark)
target_compile_definitions(bench_cli PRIVATE
    QUARRYSTONE_EXE="$<TARGET_FILE:quarrystone>")
add_dependencies(bench_cli quarrystone)
set_target_properties(bench_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
