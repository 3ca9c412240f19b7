# Sources of src/worker (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_checks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motion_filters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smooth_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smooth_pan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smooth_swing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/statistics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_command.cpp
)
