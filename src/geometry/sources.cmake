# Sources of src/geometry (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band.cpp
)
