# Sources of src/vibration (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gravity_axis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vibration.cpp
)
