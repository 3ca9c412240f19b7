# Fails when a document names a file or folder that does not exist.
#
# Run as: cmake -DROOT=<source dir> -DDOCS=<doc;doc...> -P check_paths.cmake
# A name counts as a path when it stands alone in backticks and contains a
# slash, ends in a source or text extension, or is a dot-file such as
# .clang-format.  Paths under build/ are outputs and are not checked; a
# document that names no path at all fails too, so the check cannot pass by
# reading nothing.
if(NOT ROOT OR NOT DOCS)
    message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DDOCS=<files> -P check_paths.cmake")
endif()

set(missing "")
foreach(doc IN LISTS DOCS)
    if(NOT EXISTS "${ROOT}/${doc}")
        list(APPEND missing "${doc} (the document itself)")
        continue()
    endif()
    file(READ "${ROOT}/${doc}" text)
    string(REGEX MATCHALL "`[^` \n]+`" quoted "${text}")
    set(checked 0)
    foreach(q IN LISTS quoted)
        string(REGEX REPLACE "^`(.*)`$" "\\1" name "${q}")
        if(name MATCHES "^build/")
            continue()
        endif()
        if(name MATCHES "/" OR name MATCHES "\\.(h|c|cpp|cmake|md|txt|json)$"
           OR name MATCHES "^\\.[a-z][a-z-]*$")
            math(EXPR checked "${checked} + 1")
            if(NOT EXISTS "${ROOT}/${name}")
                list(APPEND missing "${doc}: ${name}")
            endif()
        endif()
    endforeach()
    if(checked EQUAL 0)
        list(APPEND missing "${doc} names no path at all")
    endif()
    message(STATUS "${doc}: ${checked} paths checked")
endforeach()

if(missing)
    list(JOIN missing "\n  " lines)
    message(FATAL_ERROR "Paths named in the documents that do not exist:\n  ${lines}")
endif()
