eis_add_internal_test(geometry_test
    ${CMAKE_CURRENT_LIST_DIR}/camera_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_vector_test.cpp)
eis_add_internal_test(exact_geometry_test ${CMAKE_CURRENT_LIST_DIR}/exact_geometry_test.cpp)
eis_add_internal_test(band_paths_test ${CMAKE_CURRENT_LIST_DIR}/band_paths_test.cpp)
if(CMAKE_CROSSCOMPILING)
    # The suite of a cross build runs under an emulator, ten times slower.
    target_compile_definitions(band_paths_test PRIVATE BAND_PATHS_FRAMES=2500)
endif()
eis_add_api_test(narrow_output_test ${CMAKE_CURRENT_LIST_DIR}/narrow_output_test.cpp)
eis_add_api_test(small_stack_test ${CMAKE_CURRENT_LIST_DIR}/small_stack_test.cpp)
