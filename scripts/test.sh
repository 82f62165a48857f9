#!/usr/bin/env bash
# Runs the whole test suite: formatting, the Release build's tests, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer (clang: g++ 12's TSan reports a false race in the reader-writer queue), and
# the Windows cross build's tests under wine.
set -uo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/setup.sh || exit 1

# Tests that need a display start an X server of their own and point DISPLAY at it. Every
# other test must see none: JUCE connects to ":0.0" when DISPLAY is unset, which can be another
# test's server, and a process connected to it is ended when that server stops (seen: a plug-in
# library test ending in "XIO: fatal IO error" while a display test finished beside it). No
# server can be at this address.
export DISPLAY=:65535

failures=()
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# ctest, with its closing count kept for the summary at the end.
run_ctest() {
  ctest "$@" | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

step() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failures+=("$name"); fi
}

format_check() {
  git ls-files -z -- '*.h' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror
}

# The layers include only downwards (editor -> visualiser -> processor -> patch -> runtime): no
# file of a layer includes a file of a layer above it.
layer_check() {
  local layers=(runtime patch processor visualiser editor) i j status=0
  for ((i = 0; i < ${#layers[@]} - 1; ++i)); do
    for ((j = i + 1; j < ${#layers[@]}; ++j)); do
      grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${layers[j]}/" "${layers[i]}"
      case $? in
        0) echo "${layers[i]}/ includes ${layers[j]}/, a layer above it"; status=1 ;;
        1) ;;
        *) echo "layers: ${layers[i]}/ could not be read"; status=1 ;;
      esac
    done
  done
  return $status
}

# Tests labelled "external" load the built plug-in into programs that are not ours
# (hosts' scanners); they cannot load a sanitizer-instrumented library and run in the
# Release build only.

release_tests() {
  configure release -DCMAKE_BUILD_TYPE=Release && build release &&
    run_ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 600
}

# The sanitizer stages build only what their tests run: the test executables (and, for the
# plug-in tests, the plug-in files and the test host they depend on), not the benchmarks, tools
# or anything else that "all" holds.
asan_targets=(runtime_tests patch_tests processor_tests plugin_tests visualiser_tests editor_tests benchmark_tests)

# The executables that hold a suite named ...Threads, the only tests of the ThreadSanitizer
# stage: found from the sources, so that a new suite of that kind is built and run there (in
# that build each executable holds only the files with such a suite: veltro_thread_test_sources
# in cmake/VeltroFlags.cmake). The editor's run with Mesa's rasteriser on the calling thread
# (tests/editor/support/EditorTestMain.cpp).
thread_test_targets() {
  local folder
  for folder in runtime patch processor visualiser editor; do
    if grep -rqE --include='*.cpp' '^TEST(_F|_P)? \([A-Za-z0-9_]*Threads,' tests/"$folder" 2>/dev/null; then
      echo "${folder}_tests"
    fi
  done
}

# A Release configuration: the sanitizers instrument our code only, compiled -O1 -g1, and JUCE
# is compiled exactly as in the Release stage, so ccache hands its objects over from there.
asan_tests() {
  configure asan -DCMAKE_BUILD_TYPE=Release -DVELTRO_SANITIZE="address;undefined" -DVELTRO_BUILD_BENCHMARKS=OFF &&
    build asan "${asan_targets[@]}" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      run_ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900 -LE external
}

tsan_tests() {
  local targets
  mapfile -t targets < <(thread_test_targets)
  configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRO_SANITIZE=thread -DVELTRO_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
    build tsan "${targets[@]}" &&
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      run_ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 -R 'Threads\.' -LE external
}

# Every reader of bytes from outside has a libFuzzer target (tests/fuzz), built with clang; each
# runs for a fixed time from its seed corpus (tests/fuzz/corpus/NAME) and fails on a crash, a
# leak, a sanitizer report, an input that takes over its time bound or an allocation over its
# memory bound. A failing input is kept, with the fuzzer's log, in the folder it names.
fuzz_seconds=${VELTRO_FUZZ_SECONDS:-20}
fuzz_names=(state preset settings)

fuzz_tests() {
  local name work status=0
  configure fuzz -DCMAKE_BUILD_TYPE=Release -DVELTRO_SANITIZE="address;undefined" -DVELTRO_FUZZ=ON \
    -DVELTRO_BUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
    build fuzz "${fuzz_names[@]/#/fuzz_}" || return 1
  for name in "${fuzz_names[@]}"; do
    work=$(mktemp -d)
    echo "fuzz_$name: $fuzz_seconds s from tests/fuzz/corpus/$name"
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "build/fuzz/tests/fuzz/fuzz_$name" \
      -max_total_time="$fuzz_seconds" -timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=16 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" >"$work/log" 2>&1; then
      grep -E '^stat::number_of_executed_units' "$work/log"
      rm -rf "$work"
    else
      tail -n 60 "$work/log"
      echo "fuzz_$name failed: its input and log are kept in $work"
      status=1
    fi
  done
  return $status
}

# The Windows cross build's tests under wine (scripts/windows.sh).
windows_tests() {
  bash scripts/windows.sh test | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

step "format" format_check
step "layers" layer_check
step "release build and tests" release_tests
step "address and undefined-behaviour sanitizer tests" asan_tests
step "thread sanitizer tests" tsan_tests
step "fuzz targets" fuzz_tests
step "windows build and tests under wine" windows_tests

# One closing line over the test runs: tests that ran and passed, tests that failed.
read -r total failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 \1/p' "$summary" |
  awk '{ t += $1; f += $2 } END { print t + 0, f + 0 }')
passed=$((total - failed))

if [ ${#failures[@]} -gt 0 ]; then
  echo "FAILED: ${failures[*]}"
  echo "tests: $passed passed, $((failed > 0 ? failed : 1)) failed"
  exit 1
fi
echo "all test stages passed"
echo "tests: $passed passed, $failed failed"
