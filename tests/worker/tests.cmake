eis_add_internal_test(worker_steps_test
    ${CMAKE_CURRENT_LIST_DIR}/statistics_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motion_filters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smooth_filter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smooth_filter_setups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_command_test.cpp)
eis_add_internal_test(worker_loop_test
    ${CMAKE_CURRENT_LIST_DIR}/frame_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_checks_test.cpp)
eis_add_internal_test(worker_half_grid_test
    ${CMAKE_CURRENT_LIST_DIR}/half_grid_threads_test.cpp)
target_link_options(worker_half_grid_test PRIVATE
    -Wl,--wrap=pthread_create
    -Wl,--wrap=pthread_join
    -Wl,--wrap=_ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi)
