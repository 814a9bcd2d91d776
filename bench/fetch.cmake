# The catalogue command path without the widgets (GET + decode + load + bind + read every value)
# on catalogues served from loopback, against libcurl fetching the same URL plus pugixml parsing
# and reading it, at 10,000 and 100,000 entries in one run.
add_executable(bench_fetch bench_fetch.cpp ${PROJECT_SOURCE_DIR}/tests/support/LoopbackServer.cpp)
target_include_directories(bench_fetch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_fetch PRIVATE qs_bench_support qs_catalogue benchmark::benchmark
    CURL::libcurl pugixml::pugixml)
set_target_properties(bench_fetch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
