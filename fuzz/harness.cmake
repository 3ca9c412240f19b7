# The sources of a fuzz harness, shared by the libFuzzer build (fuzz/) and
# the suite's replay of the committed corpora (tests/fuzz_replay/).  The
# harnesses link the static copy of the library to reach its internal steps
# and bring their own log functions.
function(eis_fuzz_harness target harness)
    set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
    target_sources(${target} PRIVATE ${fuzz_dir}/${harness}.cpp ${fuzz_dir}/fuzz_support.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/setup_builder.cpp)
    target_include_directories(${target} PRIVATE
        ${fuzz_dir} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
        ${PROJECT_SOURCE_DIR}/platform/include)
    target_link_libraries(${target} PRIVATE eis_internal)
    target_compile_options(${target} PRIVATE ${EIS_WARNINGS})
endfunction()
