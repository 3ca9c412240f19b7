# Fails when the example application does not make the calls of the README's
# calling order in that order.
#
# Run as: cmake -DROOT=<source dir> -P calling_order.cmake
# The README's order is the fenced block after its "calling-order" marker;
# every eis_* call in it, in turn, must be found in main() of
# examples/eis_example.c after the one before (the example may make other
# calls in between).  Names are compared with their arguments, so
# eis_enable_mc(0, 1) and eis_enable_mc(0, 0) are different steps.
if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<dir> -P calling_order.cmake")
endif()

file(READ "${ROOT}/README.md" readme)
string(FIND "${readme}" "<!-- calling-order:" marker)
if(marker EQUAL -1)
    message(FATAL_ERROR "README.md: no calling-order marker")
endif()
string(SUBSTRING "${readme}" ${marker} -1 rest)
string(FIND "${rest}" "```c\n" open)
string(SUBSTRING "${rest}" ${open} -1 rest)
string(SUBSTRING "${rest}" 5 -1 rest)
string(FIND "${rest}" "```" close)
string(SUBSTRING "${rest}" 0 ${close} block)

# A call as the two files write it: the name and its arguments up to the
# closing parenthesis, spaces removed.
function(calls_of out text)
    string(REGEX MATCHALL "eis_[a-z_]+\\([^)]*\\)" found "${text}")
    set(result "")
    foreach(c IN LISTS found)
        string(REGEX REPLACE "[ \t\n]" "" c "${c}")
        list(APPEND result "${c}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

calls_of(wanted "${block}")
list(LENGTH wanted count)
if(count LESS 5)
    message(FATAL_ERROR "README.md: the calling order names only ${count} calls: ${wanted}")
endif()

file(READ "${ROOT}/examples/eis_example.c" example)
string(FIND "${example}" "int main(void)" main_at)
if(main_at EQUAL -1)
    message(FATAL_ERROR "examples/eis_example.c: no main()")
endif()
string(SUBSTRING "${example}" ${main_at} -1 main_text)
calls_of(made "${main_text}")

set(from 0)
list(LENGTH made made_count)
foreach(call IN LISTS wanted)
    set(found -1)
    set(i ${from})
    while(i LESS made_count)
        list(GET made ${i} c)
        if(c STREQUAL call)
            set(found ${i})
            break()
        endif()
        math(EXPR i "${i} + 1")
    endwhile()
    if(found EQUAL -1)
        message(FATAL_ERROR "examples/eis_example.c does not call ${call} after the calls "
            "before it in the README's calling order.\nREADME: ${wanted}\nexample: ${made}")
    endif()
    math(EXPR from "${found} + 1")
endforeach()
message(STATUS "calling order of README.md (${count} calls) followed by the example")
