# Parse + bind + read of generated catalogues, against pugixml reading the same text directly.
add_executable(bench_xml bench_xml.cpp ${PROJECT_SOURCE_DIR}/src/catalogue/uXML.cpp)
target_link_libraries(bench_xml PRIVATE qs_bench_support qs_xml benchmark::benchmark)
