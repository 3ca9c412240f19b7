#!/bin/sh
# Builds the example application with the plain-flags link line of README.md,
# exactly as written there, and runs it.  The command is read from the README
# itself (the sh block after the "link-line" marker), so the two cannot drift.
#
# The README's paths are those of an application tree that holds this project
# as libeis/ with a build in libeis/build/dev; the test lays that tree out with
# links to this source tree and the build under test.
#
#   readme_link_line_test.sh SOURCE_DIR BINARY_DIR WORK_DIR
set -eu

src=$1
bin=$2
work=$3

command=$(awk '
    /<!-- link-line[: ]/ { armed = 1; next }
    armed && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }
' "$src/README.md" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta')
if [ -z "$command" ]; then
    echo "README.md: no sh block after the link-line marker" >&2
    exit 1
fi

rm -rf "$work"
mkdir -p "$work/libeis/build/dev"
ln -s "$src/include" "$work/libeis/include"
ln -s "$bin/src" "$work/libeis/build/dev/src"
ln -s "$bin/platform" "$work/libeis/build/dev/platform"
cp "$src/examples/eis_example.c" "$work/my_camera_app.c"

cd "$work"
echo "$command"
sh -c "$command"
# The README's line names no output, so the program is a.out.
EIS_LOG_LEVEL=error ./a.out
