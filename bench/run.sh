#!/bin/sh
# Builds the game and the bench's programs, then measures and prints the table.
#   bench/run.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

packages="build-essential cmake pkg-config liballegro4-dev freepats xvfb xauth python3 python3-numpy valgrind"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root=sudo
    $as_root apt-get update
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# The same build type as the one play.sh makes, in a folder of its own.
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

tools="$build/bench"
mkdir -p "$tools"
allegro=$(pkg-config --cflags --libs allegro)
cxx="g++ -std=c++17 -O2 -Wall -Wextra"
$cxx -o "$tools/memory_floor" "$top/bench/memory_floor.cpp"
$cxx -o "$tools/bare_loop" "$top/bench/bare_loop.cpp" $allegro
$cxx -shared -fPIC -o "$tools/count_allocs.so" "$top/bench/count_allocs.cpp" $allegro -ldl
$cxx -shared -fPIC -o "$tools/retrace_clock.so" "$top/bench/retrace_clock.cpp" $allegro -ldl

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u '+%Y-%m-%d %H:%M UTC')"
/usr/bin/python3 "$top/bench/bench.py" "$build" "$tools"
