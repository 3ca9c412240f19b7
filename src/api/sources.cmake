# Sources of src/api (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/version.cpp
    ${CMAKE_CURRENT_LIST_DIR}/validation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/close_restore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lifecycle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setup_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dump.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vibration_query.cpp
)
