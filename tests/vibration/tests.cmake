eis_add_internal_test(vibration_detector_test
    ${CMAKE_CURRENT_LIST_DIR}/vibration_detector_test.cpp)
eis_add_api_test(vibration_query_test
    ${CMAKE_CURRENT_LIST_DIR}/vibration_query_test.cpp)
