#!/bin/sh
# Builds the example application with a link recipe of README.md, exactly as
# written there, and runs it.  The recipe is read from the README itself (the
# block after its marker), so the two cannot drift apart.
#
#   readme_link_line_test.sh flags SOURCE_DIR BINARY_DIR WORK_DIR
#       the plain-flags line (marker "link-line"), run by sh against the build
#       under test
#   readme_link_line_test.sh cmake SOURCE_DIR BINARY_DIR WORK_DIR CMAKE
#       the add_subdirectory lines (marker "link-cmake"), wrapped in the
#       smallest project that builds my_camera_app
#
# The README's paths are those of an application tree that holds this project
# as libeis/, with a build in libeis/build/dev; the test lays that tree out
# with links to this source tree and the build under test.
set -eu

mode=$1
src=$2
bin=$3
work=$4

# The lines of the first fenced block after the marker, continuations joined.
block() {
    awk -v marker="<!-- $1" '
        index($0, marker) == 1 { armed = 1; next }
        armed && /^```/ && !inside { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }
    ' "$src/README.md" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta'
}

rm -rf "$work"
mkdir -p "$work/libeis/build/dev"
cp "$src/examples/eis_example.c" "$work/my_camera_app.c"
cd "$work"

case $mode in
flags)
    recipe=$(block link-line)
    [ -n "$recipe" ] || { echo "README.md: no block after the link-line marker" >&2; exit 1; }
    ln -s "$src/include" libeis/include
    ln -s "$bin/src" libeis/build/dev/src
    ln -s "$bin/platform" libeis/build/dev/platform
    echo "$recipe"
    sh -c "$recipe"
    # The README's line names no output, so the program is a.out.
    EIS_LOG_LEVEL=error ./a.out
    ;;
cmake)
    cmake=$5
    recipe=$(block link-cmake)
    [ -n "$recipe" ] || { echo "README.md: no block after the link-cmake marker" >&2; exit 1; }
    rm -rf libeis
    ln -s "$src" libeis
    {
        echo "cmake_minimum_required(VERSION 3.25)"
        echo "project(my_camera C CXX)"
        echo "add_executable(my_camera_app my_camera_app.c)"
        echo "$recipe"
    } > CMakeLists.txt
    cat CMakeLists.txt
    "$cmake" -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
    "$cmake" --build build -j 4 --target my_camera_app
    EIS_LOG_LEVEL=error ./build/my_camera_app
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
