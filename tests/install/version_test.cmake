# The version is written once, in the header's EIS_VERSION_* macros; the
# build derives the project version, the file name and the SONAME from it,
# and eis_version() reports the macros.  This fails when any of them drifts.
#
#   cmake -DHEADER=eis.h -DPROJECT_VERSION=M.m.p -DLIBRARY=libeis.so.M.m.p
#         -DREADELF=readelf -DAPP=app [-DEMULATOR=...] -P version_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(STRINGS ${HEADER} lines REGEX "^#define EIS_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
    if(NOT lines MATCHES "#define EIS_VERSION_${part} ([0-9]+)")
        message(FATAL_ERROR "${HEADER} defines no numeric EIS_VERSION_${part}")
    endif()
    set(${part} ${CMAKE_MATCH_1})
endforeach()
set(header_version ${MAJOR}.${MINOR}.${PATCH})

if(NOT PROJECT_VERSION STREQUAL header_version)
    message(FATAL_ERROR "CMake project version ${PROJECT_VERSION}, header ${header_version}")
endif()

get_filename_component(file_name ${LIBRARY} NAME)
if(NOT file_name STREQUAL "libeis.so.${header_version}")
    message(FATAL_ERROR "library file ${file_name}, header ${header_version}")
endif()

eis_soname(soname ${READELF} ${LIBRARY})
if(NOT soname STREQUAL "libeis.so.${MAJOR}")
    message(FATAL_ERROR "SONAME ${soname}, header major version ${MAJOR}")
endif()

eis_check_app("eis_version() of the built library" ${header_version} ${EMULATOR} ${APP})
