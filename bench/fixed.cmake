# The fixed costs of an install of 1,000 entries: parsing and planning, saving the record.
add_executable(bench_fixed bench_fixed.cpp)
target_link_libraries(bench_fixed PRIVATE quarrystone_core Qt6::Test benchmark::benchmark)
set_target_properties(bench_fixed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
