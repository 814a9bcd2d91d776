# Start-up to first paint: the program's window against a bare QMainWindow, both probes built
# with the same flags.
add_executable(startup_probe_quarrystone startup_probe.cpp)
target_link_libraries(startup_probe_quarrystone PRIVATE quarrystone_gui)
target_compile_definitions(startup_probe_quarrystone PRIVATE PROBE_QUARRYSTONE)
add_executable(startup_probe_minimal startup_probe.cpp)
target_link_libraries(startup_probe_minimal PRIVATE Qt6::Widgets)
set_target_properties(startup_probe_quarrystone startup_probe_minimal PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/probes)

add_executable(bench_startup bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE qs_bench_support benchmark::benchmark)
target_compile_definitions(bench_startup PRIVATE
    PROBE_QUARRYSTONE="$<TARGET_FILE:startup_probe_quarrystone>"
    PROBE_MINIMAL="$<TARGET_FILE:startup_probe_minimal>")
add_dependencies(bench_startup startup_probe_quarrystone startup_probe_minimal)
set_target_properties(bench_startup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
