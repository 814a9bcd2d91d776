# The download batch against libcurl's own loop, same server, same run.
add_executable(bench_download bench_download.cpp)
target_link_libraries(bench_download PRIVATE qs_download benchmark::benchmark CURL::libcurl)
