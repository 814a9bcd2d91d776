# The download batch against libcurl's own loop and the curl program, same server, same run.
add_executable(bench_download bench_download.cpp)
target_link_libraries(bench_download PRIVATE qs_bench_support qs_download benchmark::benchmark
    CURL::libcurl)
