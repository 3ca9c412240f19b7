# The architecture guide and the contribution guide name files; the suite
# fails when one of them is renamed or removed without the guide.
add_test(NAME docs.named_paths_exist
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
        "-DDOCS=docs/architecture.md;CONTRIBUTING.md"
        -P ${CMAKE_CURRENT_LIST_DIR}/check_paths.cmake)
# The README's calling order is the order in which the example application
# makes its calls.
add_test(NAME docs.calling_order_followed_by_example
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
        -P ${CMAKE_CURRENT_LIST_DIR}/calling_order.cmake)
