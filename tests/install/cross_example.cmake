# The cross build without a camera sysroot, as the README's "Cross-compiling"
# describes it: the target build of libeis is installed with the host
# stand-in of the logging library into a staging folder, the example
# application is configured against it with the toolchain file and
# CMAKE_FIND_ROOT_PATH alone (no CMAKE_SYSROOT), built, and run under the
# emulator with the cross compiler's own target libraries.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(stage ${WORK_DIR}/stage)
set(app_build ${WORK_DIR}/app)
file(REMOVE_RECURSE ${WORK_DIR})

eis_run(WHAT "cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage})
eis_run(WHAT "cmake --install --component utils" COMMAND
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --component utils)

eis_run(WHAT "configure the example against ${stage}" COMMAND
    ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/example_consumer -B ${app_build}
        -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
        -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
        -DCMAKE_FIND_ROOT_PATH=${stage}
        -DEIS_EXAMPLE_SOURCE=${SOURCE_DIR}/examples/eis_example.c)
eis_run(WHAT "build the example" COMMAND ${CMAKE_COMMAND} --build ${app_build})

# The example reports every call's result on its standard output.
set(ENV{EIS_LOG_LEVEL} error)
eis_run(WHAT "the example under ${EMULATOR}" OUTPUT out COMMAND ${EMULATOR} ${app_build}/eis_example)
foreach(line "eis_setup_mc: 0" "eis_open_mc: 0" "eis_enable_mc: 0" "eis_close_mc: 0"
             "reopened, disabled: 0 warp commands")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected \"${line}\" in the example's output:\n${out}")
    endif()
endforeach()
message(STATUS "${out}")
