# The plan shown before an update: the dry run and the plan's text on a 1,000-file instance.
add_executable(bench_plan bench_plan.cpp)
target_link_libraries(bench_plan PRIVATE quarrystone_gui Qt6::Test benchmark::benchmark)
set_target_properties(bench_plan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
