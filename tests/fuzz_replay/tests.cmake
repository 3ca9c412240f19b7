# Every input of the committed fuzz corpora runs once through its harness in
# each preset of the suite (under ASan+UBSan and TSan too), so an input that
# once found new behaviour keeps guarding it.  The replay has its own main
# and needs neither clang nor libFuzzer.
include(${PROJECT_SOURCE_DIR}/fuzz/harness.cmake)

# The corpora grow with every run of make fuzz, and an input that sets up a
# channel runs its frames for real: the replay takes a minute under TSan and
# about two under qemu-user, where the arm64 suite runs, so the bounds leave
# room for a slower or busier machine.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(EIS_FUZZ_REPLAY_TIMEOUT 900)
else()
    set(EIS_FUZZ_REPLAY_TIMEOUT 300)
endif()

foreach(harness setup_fuzz frame_fuzz)
    add_executable(${harness}_replay ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
    eis_fuzz_harness(${harness}_replay ${harness})
    add_test(NAME fuzz_replay.${harness}
        COMMAND ${harness}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${harness})
    set_tests_properties(fuzz_replay.${harness} PROPERTIES TIMEOUT ${EIS_FUZZ_REPLAY_TIMEOUT})
endforeach()
