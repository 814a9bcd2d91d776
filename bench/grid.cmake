# Filling and sizing the mods grid from an in-memory catalogue, against pugixml parsing the same
# text, at 10,000 and 100,000 entries in one run.
add_executable(bench_grid bench_grid.cpp)
target_link_libraries(bench_grid PRIVATE quarrystone_gui benchmark::benchmark pugixml::pugixml)
set_target_properties(bench_grid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
