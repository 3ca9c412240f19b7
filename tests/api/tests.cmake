# The public header compiles as plain C99 with -pedantic.
add_library(eis_header_c99 OBJECT ${CMAKE_CURRENT_LIST_DIR}/header_c99.c)
target_include_directories(eis_header_c99 PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(eis_header_c99 PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(eis_header_c99 PRIVATE -Wall -Wextra -Wpedantic -Werror)
