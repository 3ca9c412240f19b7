# Installs the build into a scratch prefix and uses it the way an integrator
# does: the installed tree holds exactly the public files, names no path of
# the build machine, still works after being moved, and a C application
# builds, links and runs against it through the CMake package and through
# pkg-config.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

string(REGEX MATCH "^[0-9]+" MAJOR ${VERSION})
string(REGEX MATCH "^[0-9]+\\.[0-9]+" MAJOR_MINOR ${VERSION})
set(stage ${WORK_DIR}/stage)
set(moved ${WORK_DIR}/moved)
file(REMOVE_RECURSE ${WORK_DIR})

# Every file below a prefix, relative to it.
function(list_tree out root)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
    list(SORT files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(expect_tree root)
    list_tree(actual ${root})
    set(expected ${ARGN})
    list(SORT expected)
    if(NOT actual STREQUAL expected)
        string(REPLACE ";" "\n  " actual "${actual}")
        string(REPLACE ";" "\n  " expected "${expected}")
        message(FATAL_ERROR "installed tree\n  ${actual}\nexpected\n  ${expected}")
    endif()
endfunction()

# --- The plain install: the library, its header and its two packages. -----
# Stripped, so the path check below sees what a root file system gets and not
# the debug information, which names the sources on purpose.
eis_run(WHAT "cmake --install" COMMAND
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --strip)
string(TOLOWER "${CONFIG}" config)
if(config STREQUAL "")
    set(config noconfig)
endif()
set(public_files
    ${INCLUDEDIR}/eis.h
    ${LIBDIR}/libeis.so
    ${LIBDIR}/libeis.so.${MAJOR}
    ${LIBDIR}/libeis.so.${VERSION}
    ${LIBDIR}/cmake/eis/eisConfig.cmake
    ${LIBDIR}/cmake/eis/eisConfigVersion.cmake
    ${LIBDIR}/cmake/eis/eisTargets.cmake
    ${LIBDIR}/cmake/eis/eisTargets-${config}.cmake
    ${LIBDIR}/pkgconfig/eis.pc)
expect_tree(${stage} ${public_files})

file(READ_SYMLINK ${stage}/${LIBDIR}/libeis.so dev_link)
file(READ_SYMLINK ${stage}/${LIBDIR}/libeis.so.${MAJOR} soname_link)
if(NOT dev_link STREQUAL "libeis.so.${MAJOR}" OR NOT soname_link STREQUAL "libeis.so.${VERSION}")
    message(FATAL_ERROR "libeis.so -> ${dev_link}, libeis.so.${MAJOR} -> ${soname_link}")
endif()
eis_soname(soname ${READELF} ${stage}/${LIBDIR}/libeis.so.${VERSION})
if(NOT soname STREQUAL "libeis.so.${MAJOR}")
    message(FATAL_ERROR "installed SONAME ${soname}")
endif()

foreach(file IN LISTS public_files)
    foreach(dir ${SOURCE_DIR} ${BUILD_DIR})
        file(STRINGS ${stage}/${file} hits REGEX "${dir}")
        if(hits)
            message(FATAL_ERROR "${file} names the build machine's ${dir}:\n${hits}")
        endif()
    endforeach()
endforeach()

# --- Without libutils.so.0 the package refuses, saying how to get it. -----
# System paths are left out so that only what the package itself knows counts.
set(consumer ${SOURCE_DIR}/tests/install/consumer)
function(configure_consumer result_var output_var build_dir prefix version)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${consumer} -B ${build_dir}
            -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
            -DCMAKE_PREFIX_PATH=${prefix} -DEIS_REQUIRED_VERSION=${version} ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    set(${result_var} ${rc} PARENT_SCOPE)
    set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

configure_consumer(rc out ${WORK_DIR}/no_utils ${stage} ${MAJOR_MINOR}
    -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF)
string(REGEX REPLACE "[ \n]+" " " out "${out}")
if(rc EQUAL 0 OR NOT out MATCHES "libutils\\.so\\.0.*--component utils")
    message(FATAL_ERROR "find_package(eis) without libutils.so.0: ${rc}\n${out}")
endif()

# --- The host stand-in comes only when asked for, as its run-time file. ----
eis_run(WHAT "cmake --install --component utils" COMMAND
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --component utils --strip)
expect_tree(${stage} ${public_files} ${LIBDIR}/libutils.so.0)

# --- Moved as a whole, the tree still serves both ways of consuming it. ----
file(RENAME ${stage} ${moved})

math(EXPR next_major "${MAJOR} + 1")
configure_consumer(rc out ${WORK_DIR}/next_major ${moved} "${next_major}.0")
if(rc EQUAL 0)
    message(FATAL_ERROR "find_package(eis ${next_major}.0) accepted ${VERSION}:\n${out}")
endif()

configure_consumer(rc out ${WORK_DIR}/with_cmake ${moved} ${MAJOR_MINOR})
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "find_package(eis ${MAJOR_MINOR}) failed (${rc}):\n${out}")
endif()
eis_run(WHAT "build with find_package" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/with_cmake)
eis_check_app("application built with find_package(eis)" ${VERSION}
    ${WORK_DIR}/with_cmake/eis_consumer)

set(ENV{PKG_CONFIG_PATH} ${moved}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
eis_run(WHAT "pkg-config --modversion eis" OUTPUT pc_version
    COMMAND ${PKG_CONFIG} --modversion eis)
string(STRIP "${pc_version}" pc_version)
if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports eis ${pc_version}, installed ${VERSION}")
endif()
eis_run(WHAT "pkg-config --cflags --libs eis" OUTPUT pc_flags
    COMMAND ${PKG_CONFIG} --cflags --libs eis)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
eis_run(WHAT "build with pkg-config flags ${pc_flags}" COMMAND
    ${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror
    ${SOURCE_DIR}/tests/install/app.c ${pc_flags}
    -Wl,-rpath,${moved}/${LIBDIR} -o ${WORK_DIR}/eis_consumer_pc)
eis_check_app("application built with pkg-config" ${VERSION} ${WORK_DIR}/eis_consumer_pc)
