#!/usr/bin/env bash
# The Windows x86-64 build (MinGW-w64 cross build into build/windows) and its tests under wine.
#
#   bash scripts/windows.sh build   builds VELTRO.vst3 and VELTRO.dll and what the tests run
#   bash scripts/windows.sh test    builds, then runs the test executables and the two
#                                   plug-ins in the Windows test host under wine
#
# The libraries Debian has no Windows build of come from scripts/windows-deps.sh. Wine runs in
# a prefix of its own, build/windows/wine, so that no test touches the user's.
set -uo pipefail
source "$(dirname "$0")/common.sh"

export WINEPREFIX="$root/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
artefacts="$root/build/windows/veltro_juce_artefacts/Release"
vst3_file="$artefacts/VST3/VELTRO.vst3/Contents/x86_64-win/VELTRO.vst3"
vst2_file="$artefacts/VST/VELTRO.dll"
host_exe="$root/build/windows/veltro_test_host.exe"

# Only what the Windows tests run: the plug-ins, the test host and the test executables that
# build for Windows.
targets=(veltro_juce_VST3 veltro_juce_VST veltro_test_host runtime_tests patch_tests processor_tests)

windows_build() {
  bash scripts/windows-deps.sh &&
    configure windows -DCMAKE_BUILD_TYPE=Release -DVELTRO_BUILD_BENCHMARKS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/mingw-w64-x86_64.cmake" &&
    build windows "${targets[@]}"
}

# A wine server for the whole stage, so that each test process does not start one; stopped
# (with every process left in the prefix) when the stage ends.
start_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init >/dev/null 2>&1
}
stop_wine() { wineserver -k 2>/dev/null; }

host() { wine "$host_exe" "$@"; }

# The two plug-ins load and play in the Windows test host. A fresh instance randomises its
# biases, so the renders start from one saved state: the VST3 plug-in then gives the same
# samples in two runs, and the largest difference from the Linux build's render of the same
# state and notes (build/release, when it is there) is reported. (The state is the VST3 plug-in's,
# which the VST2 plug-in does not take as its own, so its renders start from fresh, randomised
# biases: the VST2 plug-in is only checked to load and play.)
plugin_checks() {
  local out="$root/build/windows/renders" failed=0 format file
  rm -rf "$out" && mkdir -p "$out"
  host "$vst3_file" --save-state "$out/start.state" >/dev/null 2>&1 || {
    echo "windows: the VST3 plug-in gives no state"; return 1
  }
  for format in vst3 vst2; do
    file=$vst3_file
    [ "$format" = vst2 ] && file=$vst2_file
    if ! host "$file" --info >"$out/$format-info.txt" 2>"$out/$format-info.err" ||
      ! grep -q "^name: VELTRO" "$out/$format-info.txt"; then
      echo "windows: $format does not load in the test host"; cat "$out/$format-info.err"; failed=1; continue
    fi
    host "$file" --state "$out/start.state" --render "$out/$format-1.wav" >/dev/null 2>&1 || {
      echo "windows: $format does not render"; failed=1; continue
    }
    python3 tools/testhost/compare_renders.py --same "$out/$format-1.wav" || failed=1
  done
  [ $failed -eq 0 ] || return 1
  host "$vst3_file" --state "$out/start.state" --render "$out/vst3-2.wav" >/dev/null 2>&1 &&
    python3 tools/testhost/compare_renders.py --same "$out/vst3-1.wav" "$out/vst3-2.wav" || return 1
  local linux_host="$root/build/release/veltro_test_host"
  local linux_vst3="$root/build/release/veltro_juce_artefacts/Release/VST3/VELTRO.vst3"
  if [ -x "$linux_host" ] && [ -d "$linux_vst3" ]; then
    "$linux_host" "$linux_vst3" --state "$out/start.state" --render "$out/linux-vst3.wav" >/dev/null 2>&1 &&
      python3 tools/testhost/compare_renders.py --report "$out/linux-vst3.wav" "$out/vst3-1.wav"
  fi
}

# Run on a display of their own (with_display.sh): JUCE's message loop on Windows needs a
# window, which wine makes through X.
windows_tests_on_display() {
  start_wine
  local status=0
  ctest --test-dir build/windows -j "$jobs" --output-on-failure --timeout 600 -L '^(runtime|patch|processor)$' ||
    status=1
  echo "=== windows plug-ins in the test host"
  plugin_checks || status=1
  stop_wine
  return $status
}

windows_tests() {
  windows_build && tests/visualiser/with_display.sh bash scripts/windows.sh tests-on-display
}

case "${1:-}" in
  build) windows_build ;;
  test) windows_tests ;;
  tests-on-display) windows_tests_on_display ;;
  *) echo "usage: bash scripts/windows.sh build|test" >&2; exit 2 ;;
esac
