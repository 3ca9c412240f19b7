# Sources of src/init (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/grid_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/init_sequence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lens_lut.cpp
    ${CMAKE_CURRENT_LIST_DIR}/margin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sensor_timing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/true_room.cpp
)
