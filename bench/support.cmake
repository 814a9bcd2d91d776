# What the benchmark programs share: the loopback file server and its file sets, running a
# measured child process, fresh folders, and a generated catalogue.
find_package(Threads REQUIRED)
add_library(qs_bench_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/support/Catalogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/FileServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Process.cpp)
target_include_directories(qs_bench_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_bench_support PUBLIC Threads::Threads)
