# What `cmake --install` lays out, relative to the prefix (GNUInstallDirs):
#   include/eis.h
#   lib/libeis.so.<major.minor.patch>, lib/libeis.so.<major>   (runtime)
#   lib/libeis.so, lib/cmake/eis/, lib/pkgconfig/eis.pc        (development)
# The host stand-in libutils.so.0 is a component of its own (platform/).
# Every installed path is relative to the prefix, so the tree stays usable
# when it is moved or staged into a root file system.
include(CMakePackageConfigHelpers)

set(EIS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/eis)
set(EIS_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS eis EXPORT eisTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT runtime
        NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/eis.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)

install(EXPORT eisTargets
    NAMESPACE eis::
    DESTINATION ${EIS_CMAKE_DIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/eisConfig.cmake.in
    ${PROJECT_BINARY_DIR}/eisConfig.cmake
    INSTALL_DESTINATION ${EIS_CMAKE_DIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR)
# An application built against 1.x runs with any later 1.y: the SONAME
# changes with the major version only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/eisConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/eisConfig.cmake
    ${PROJECT_BINARY_DIR}/eisConfigVersion.cmake
    DESTINATION ${EIS_CMAKE_DIR}
    COMPONENT development)

# pkg-config: the prefix is found from the file's own folder.
function(eis_pc_path out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
file(RELATIVE_PATH EIS_PC_PREFIX /prefix/${EIS_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" EIS_PC_PREFIX "${EIS_PC_PREFIX}")
eis_pc_path(EIS_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
eis_pc_path(EIS_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/eis.pc.in ${PROJECT_BINARY_DIR}/eis.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/eis.pc
    DESTINATION ${EIS_PKGCONFIG_DIR}
    COMPONENT development)
