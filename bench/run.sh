#!/bin/sh
# Builds the game and the bench's programs, then measures and prints the table.
#   bench/run.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

# What the bench needs the tests need too: the test set-up installs it and
# builds the game into build/, as play.sh does (RelWithDebInfo).
"$top/scripts/setup.sh" test >/dev/null
build="$top/build"

tools="$build/bench"
mkdir -p "$tools"
allegro=$(pkg-config --cflags --libs allegro)
cxx="g++ -std=c++17 -O2 -Wall -Wextra"
$cxx -o "$tools/memory_floor" "$top/bench/memory_floor.cpp"
$cxx -o "$tools/bare_loop" "$top/bench/bare_loop.cpp" $allegro
$cxx -shared -fPIC -o "$tools/count_allocs.so" "$top/bench/count_allocs.cpp" $allegro -ldl
$cxx -shared -fPIC -o "$tools/retrace_clock.so" "$top/bench/retrace_clock.cpp" $allegro -ldl

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u '+%Y-%m-%d %H:%M UTC')"
PYTHONPATH="$top/tests/support" /usr/bin/python3 "$top/bench/bench.py" "$build" "$tools"
