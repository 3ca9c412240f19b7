# The public header compiles as plain C99 with -pedantic.
add_library(eis_header_c99 OBJECT ${CMAKE_CURRENT_LIST_DIR}/header_c99.c)
target_include_directories(eis_header_c99 PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(eis_header_c99 PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(eis_header_c99 PRIVATE -Wall -Wextra -Wpedantic -Werror)

eis_add_api_test(eis_api_validation_test ${CMAKE_CURRENT_LIST_DIR}/validation_test.cpp)
eis_add_api_test(eis_api_lifecycle_test ${CMAKE_CURRENT_LIST_DIR}/lifecycle_test.cpp)
eis_add_api_test(eis_api_restore_test ${CMAKE_CURRENT_LIST_DIR}/restore_test.cpp)
eis_add_api_test(eis_api_reentry_test ${CMAKE_CURRENT_LIST_DIR}/reentry_test.cpp)
eis_add_api_test(eis_api_close_queries_test ${CMAKE_CURRENT_LIST_DIR}/close_queries_test.cpp)
eis_add_api_test(eis_api_lifecycle_stress_test ${CMAKE_CURRENT_LIST_DIR}/lifecycle_stress_test.cpp)
eis_add_api_test(eis_api_dump_test ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp)
eis_add_internal_test(eis_api_state_bits_test ${CMAKE_CURRENT_LIST_DIR}/state_bits_test.cpp)
eis_add_api_test(eis_api_counters_test ${CMAKE_CURRENT_LIST_DIR}/counters_test.cpp)
eis_add_api_test(eis_api_scheduling_test ${CMAKE_CURRENT_LIST_DIR}/scheduling_test.cpp)

# The README's link recipes build and run the example: the plain-flags line
# and the add_subdirectory lines.  An instrumented library cannot be linked by
# a plain compiler command, and a cross build cannot run it, so only the plain
# host build carries these tests.
if(NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_C_FLAGS MATCHES "-fsanitize")
    add_test(NAME eis_readme_link_line
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/readme_link_line_test.sh flags
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/readme_link_line)
    add_test(NAME eis_readme_cmake_subdirectory
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/readme_link_line_test.sh cmake
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/readme_cmake_subdirectory ${CMAKE_COMMAND})
    set_tests_properties(eis_readme_link_line eis_readme_cmake_subdirectory
        PROPERTIES TIMEOUT 120)
endif()
