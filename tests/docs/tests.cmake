# The architecture guide and the contribution guide name files; the suite
# fails when one of them is renamed or removed without the guide.
add_test(NAME docs.named_paths_exist
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
        "-DDOCS=docs/architecture.md;CONTRIBUTING.md"
        -P ${CMAKE_CURRENT_LIST_DIR}/check_paths.cmake)
