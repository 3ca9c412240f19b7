# The version agreement and the installed package, through the small C
# application app.c.  Both are CMake scripts run by CTest.
add_executable(eis_install_app ${CMAKE_CURRENT_LIST_DIR}/app.c)
target_link_libraries(eis_install_app PRIVATE eis utils)
set_target_properties(eis_install_app PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(eis_install_app PRIVATE ${EIS_WARNINGS})

find_program(EIS_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
add_test(NAME install.version_agreement
    COMMAND ${CMAKE_COMMAND}
        -DHEADER=${PROJECT_SOURCE_DIR}/include/eis.h
        -DPROJECT_VERSION=${PROJECT_VERSION}
        -DLIBRARY=$<TARGET_FILE:eis>
        -DREADELF=${EIS_READELF}
        -DAPP=$<TARGET_FILE:eis_install_app>
        "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
        -P ${CMAKE_CURRENT_LIST_DIR}/version_test.cmake)

# Installing and building an application against the result needs a host
# build without sanitizers (an instrumented libeis cannot be loaded by an
# uninstrumented application), so only the dev preset turns it on.
if(EIS_TEST_INSTALL AND NOT CMAKE_CROSSCOMPILING)
    find_program(EIS_PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
    add_test(NAME install.package
        COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_test
            -DVERSION=${PROJECT_VERSION}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
            -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
            -DCONFIG=$<CONFIG>
            -DGENERATOR=${CMAKE_GENERATOR}
            -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DC_COMPILER=${CMAKE_C_COMPILER}
            -DPKG_CONFIG=${EIS_PKG_CONFIG}
            -DREADELF=${EIS_READELF}
            -P ${CMAKE_CURRENT_LIST_DIR}/package_test.cmake)
    set_tests_properties(install.package PROPERTIES TIMEOUT 300)
endif()

# The cross build of an application without a camera sysroot, against the
# installed target build, run under the emulator (the arm64 preset).
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME install.cross_example_without_sysroot
        COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cross_example
            -DGENERATOR=${CMAKE_GENERATOR}
            -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -P ${CMAKE_CURRENT_LIST_DIR}/cross_example.cmake)
    set_tests_properties(install.cross_example_without_sysroot PROPERTIES TIMEOUT 300)
endif()
