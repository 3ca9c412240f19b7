# Sources of src/geometry (explicit list).
list(APPEND EIS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/camera_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band_fast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band_exact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exact_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_vector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warp_input.cpp
)

# The band is the library's innermost loop, evaluated millions of times by
# the suite's comparison of its two paths: optimised in every build, so the
# debug and sanitizer suites stay quick.
set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band_fast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcoord_band_exact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exact_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/camera_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../init/lens_lut.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Release>>:-O2>")
