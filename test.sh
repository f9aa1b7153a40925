#!/bin/sh
# Installs what the game and its tests need, builds it and runs every test.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" test
cd "$top/build"
# Tests that time the real clock or load the machine themselves run on
# their own, after the others.
ctest --output-on-failure -j"$(nproc)" -LE 'realtime|load'
# (their fixtures, the packages and the Wine prefix, were made above)
ctest --output-on-failure -L 'realtime|load' -FA '.*'

# The replays and bad files again with the address and undefined-behaviour
# sanitizers: any report aborts the game, which fails its test. (Leaks are
# not looked for: the game leaves its assets to the system at exit.)
cmake -S "$top" -B "$top/build-asan" -DMOWER_SANITIZE=address,undefined \
    -DMOWER_PRELOAD_FIRST="$(gcc -print-file-name=libasan.so)"
cmake --build "$top/build-asan" -j"$(nproc)" --target mower replay load_asset
cd "$top/build-asan"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j"$(nproc)" --no-tests=error -R '^(game|robustness)\.' -LE realtime

# The real clock with the thread sanitizer: the timer thread meets the loop.
cmake -S "$top" -B "$top/build-tsan" -DMOWER_SANITIZE=thread
cmake --build "$top/build-tsan" -j"$(nproc)" --target mower
cd "$top/build-tsan"
ctest --output-on-failure --no-tests=error -R '^robustness\.threads$'
