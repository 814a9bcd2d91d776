# Fuzz targets (tests/fuzz): each checks a property of one input-facing part. In every build the
# property runs over the target's checked-in seed corpus as an ordinary test; with
# QUARRYSTONE_FUZZ (Clang) each target is also built as a libFuzzer program fuzz_<name>
# (`make fuzz`).
# The corpus runner's main(), compiled once for every target.
add_library(qs_fuzz_corpus_main OBJECT fuzz/corpus_main.cpp fuzz/FuzzCheck.h)
target_include_directories(qs_fuzz_corpus_main PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qs_fuzz_corpus_main PRIVATE Qt6::Core)

# Each target's source is compiled once, into the corpus runner and the libFuzzer program alike.
function(qs_add_fuzz name)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
    add_library(fuzz_${name}_check OBJECT ${source} fuzz/FuzzCheck.h)
    target_include_directories(fuzz_${name}_check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(fuzz_${name}_check PRIVATE ${ARGN})
    add_executable(fuzz_${name}_corpus $<TARGET_OBJECTS:fuzz_${name}_check>
                                       $<TARGET_OBJECTS:qs_fuzz_corpus_main>)
    target_link_libraries(fuzz_${name}_corpus PRIVATE ${ARGN})
    add_test(NAME fuzz_${name}_seeds
             COMMAND fuzz_${name}_corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    if(QUARRYSTONE_FUZZ)
        add_executable(fuzz_${name} $<TARGET_OBJECTS:fuzz_${name}_check>)
        target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                      ${PROJECT_BINARY_DIR}/fuzz)
    endif()
endfunction()

qs_add_fuzz(catalogue qs_catalogue)
qs_add_fuzz(settings qs_ini)
qs_add_fuzz(charset qs_http)
qs_add_fuzz(content_coding qs_http ZLIB::ZLIB)
qs_add_fuzz(file_name qs_download)
qs_add_fuzz(http_response qs_http)
qs_add_fuzz(pack_path qs_packs)
qs_add_fuzz(pack qs_packs)
