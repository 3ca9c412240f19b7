# Input window, margin alarm and the window check of the warp command.
eis_add_internal_test(warp_input_test
    ${CMAKE_CURRENT_LIST_DIR}/warp_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hand_context.cpp)
target_include_directories(warp_input_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

eis_add_api_test(warp_calc_mode_test ${CMAKE_CURRENT_LIST_DIR}/mode_parity_test.cpp)

eis_add_api_test(sent_tables_test ${CMAKE_CURRENT_LIST_DIR}/sent_tables_test.cpp)

eis_add_api_test(held_window_test ${CMAKE_CURRENT_LIST_DIR}/held_window_test.cpp)
