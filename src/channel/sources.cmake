# Sources of src/channel (explicit list): the channel table below every step.
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reentry.cpp
)
