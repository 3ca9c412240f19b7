# Unit tests of the channel initialisation steps.
eis_add_internal_test(init_tests
    ${CMAKE_CURRENT_LIST_DIR}/grid_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/init_geometry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/init_sequence_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lens_lut_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timing_margin_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/true_room_test.cpp)
