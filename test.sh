#!/bin/sh
# Installs what the game and its tests need, builds it and runs every test.
# Every pass runs even when one before it failed; the end lists each test
# that failed, in every pass, and the status is then 1.
#   ./test.sh          every test, in every pass
#   ./test.sh quick    the quick tier alone (ctest's label quick): the
#                      scripted replays, the asset checks, the bad and the
#                      common programs' files and the documents' facts, in
#                      the ordinary build; no root once set-up has run
set -u
top=$(cd "$(dirname "$0")" && pwd)
# (the tier, and what set-up installs for it)
case ${1:-} in
    "") tier=all packages=test ;;
    quick) tier=quick packages=quick ;;
    *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh" $packages || exit 1

failures="" skips=""
failed() { failures="$failures  $*
"; }
# ctest_pass BUILD_DIR CTEST_OPTION...: one pass of ctest in BUILD_DIR. A
# check a test could not make says so on a line "skipped: CHECK: WHY",
# which ctest shows only in its log: the report lists them too.
ctest_pass() {
    dir=$1
    shift
    rm -f "$dir/Testing/Temporary/LastTestsFailed.log" "$dir/Testing/Temporary/LastTest.log"
    (cd "$dir" && ctest --output-on-failure "$@")
    status=$?
    skipped=$(sed -n "s|^skipped: |  $(basename "$dir"): |p" "$dir/Testing/Temporary/LastTest.log" 2>/dev/null)
    [ -z "$skipped" ] || skips="$skips$skipped
"
    [ $status -eq 0 ] && return
    tests=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
    [ -n "$tests" ] || tests="ctest ended with status $status"
    for test in $tests; do failed "$(basename "$dir"): $test"; done
}

report() {
    [ -z "$skips" ] || printf '\nThese checks were skipped, and why:\n%s' "$skips"
    if [ -n "$failures" ]; then
        printf '\nThese tests failed:\n%s' "$failures"
        exit 1
    fi
    printf '\nEvery test passed.\n'
    exit 0
}

if [ "$tier" = quick ]; then
    ctest_pass "$top/build" -j"$(nproc)" --no-tests=error -L quick
    report
fi

# Tests that time the real clock or load the machine themselves run on
# their own, after the others.
ctest_pass "$top/build" -j"$(nproc)" -LE 'realtime|load'
# (their fixtures, the packages and the Wine prefix, were made above)
ctest_pass "$top/build" -L 'realtime|load' -FA '.*'

# The replays and bad files again with the address and undefined-behaviour
# sanitizers: any report aborts the game, which fails its test. (Leaks are
# not looked for: the game leaves its assets to the system at exit.)
if cmake -S "$top" -B "$top/build-asan" -DMOWER_SANITIZE=address,undefined \
        -DMOWER_PRELOAD_FIRST="$(gcc -print-file-name=libasan.so)" &&
   cmake --build "$top/build-asan" -j"$(nproc)" --target mower replay load_asset; then
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0
    export UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1
    ctest_pass "$top/build-asan" -j"$(nproc)" --no-tests=error -R '^(game|robustness)\.' -LE 'realtime|load'
    unset ASAN_OPTIONS UBSAN_OPTIONS
else
    failed "build-asan: the sanitizer build failed"
fi

# The real clock with the thread sanitizer: the timer thread meets the loop.
if cmake -S "$top" -B "$top/build-tsan" -DMOWER_SANITIZE=thread &&
   cmake --build "$top/build-tsan" -j"$(nproc)" --target mower; then
    ctest_pass "$top/build-tsan" --no-tests=error -R '^robustness\.threads$'
else
    failed "build-tsan: the thread-sanitizer build failed"
fi

report
