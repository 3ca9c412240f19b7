# Sources of src/geometry (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/camera_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_vector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_input.cpp
)
