# Sources of src/api (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/version.cpp
)
