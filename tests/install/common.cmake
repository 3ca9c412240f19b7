# Helpers shared by the package and version test scripts.

# Runs a command; stops the test with its output when it fails.
function(eis_run)
    cmake_parse_arguments(RUN "" "OUTPUT;WHAT" "COMMAND" ${ARGN})
    execute_process(COMMAND ${RUN_COMMAND}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${RUN_WHAT} failed (${rc}):\n${out}\n${err}")
    endif()
    if(RUN_OUTPUT)
        set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
endfunction()

# Runs the test application and checks that it reports the expected version
# for both the loaded library and the header, and that every call succeeded.
function(eis_check_app what version)
    eis_run(WHAT "${what}" OUTPUT out COMMAND ${ARGN})
    foreach(line "library ${version}" "header ${version}" "eis_setup_mc: 0"
                 "eis_open_mc: 0" "eis_close_mc: 0")
        string(FIND "${out}" "${line}\n" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${what}: expected \"${line}\" in its output:\n${out}")
        endif()
    endforeach()
endfunction()

# The SONAME recorded in a shared library.
function(eis_soname out readelf lib)
    eis_run(WHAT "readelf -d ${lib}" OUTPUT dyn COMMAND ${readelf} -d ${lib})
    if(NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[([^]]+)\\]")
        message(FATAL_ERROR "${lib} has no SONAME:\n${dyn}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
