#!/bin/sh
# Installs what the game and its tests need, builds it and runs every test.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" test
cd "$top/build"
# Tests that time the real clock run on their own, after the others.
ctest --output-on-failure -j"$(nproc)" -LE realtime
ctest --output-on-failure -L realtime
