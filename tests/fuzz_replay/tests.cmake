# Every input of the committed fuzz corpora runs once through its harness in
# each preset of the suite (under ASan+UBSan and TSan too), so an input that
# once found new behaviour keeps guarding it.  The replay has its own main
# and needs neither clang nor libFuzzer.
include(${PROJECT_SOURCE_DIR}/fuzz/harness.cmake)

foreach(harness setup_fuzz frame_fuzz)
    add_executable(${harness}_replay ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
    eis_fuzz_harness(${harness}_replay ${harness})
    add_test(NAME fuzz_replay.${harness}
        COMMAND ${harness}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${harness})
    set_tests_properties(fuzz_replay.${harness} PROPERTIES TIMEOUT 120)
endforeach()
