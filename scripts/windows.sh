#!/usr/bin/env bash
# The Windows x86-64 build (MinGW-w64 cross build into build/windows) and its tests under wine.
#
#   bash scripts/windows.sh build   builds VELTRO.vst3 and VELTRO.dll and what the tests run
#   bash scripts/windows.sh test    builds, then runs the test executables (a few processes
#                                   each, scripts/windows-gtest.py), checks the two libraries'
#                                   files and plays them in the Windows test host under wine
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
test_executables=(runtime_tests patch_tests processor_tests visualiser_tests)
targets=(veltro_juce_VST3 veltro_juce_VST veltro_test_host "${test_executables[@]}")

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
  # Wine links the user's shell folders (Documents, Desktop, ...) to the Unix home: they
  # become plain folders inside the prefix, so that nothing a test writes there reaches it.
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
}
stop_wine() { wineserver -k 2>/dev/null; }

host() { wine "$host_exe" "$@"; }

# The two plug-ins load and play in the Windows test host. A fresh instance randomises its
# biases, so each plug-in renders from a state that the Windows test host saved from a fresh
# instance of that plug-in (the two formats' host states differ, and neither plug-in takes the
# other's): each plug-in must give the same samples in two runs, and the Linux build's plug-in of
# the same format (build/release, when it is there) must give the same floats, bit for bit, from
# the same state and notes: the one note, and dense notes in blocks of 100 samples.
plugin_checks() {
  local out="$root/build/windows/renders" failed=0 format file linux_file
  local linux_host="$root/build/release/veltro_test_host"
  local linux_artefacts="$root/build/release/veltro_juce_artefacts/Release"
  rm -rf "$out" && mkdir -p "$out"
  for format in vst3 vst2; do
    file=$vst3_file linux_file="$linux_artefacts/VST3/VELTRO.vst3"
    [ "$format" = vst2 ] && file=$vst2_file linux_file="$linux_artefacts/VST/VELTRO.so"
    if ! host "$file" --info >"$out/$format-info.txt" 2>"$out/$format-info.err" ||
      ! grep -q "^name: VELTRO" "$out/$format-info.txt"; then
      echo "windows: $format does not load in the test host"; cat "$out/$format-info.err"; failed=1; continue
    fi
    host "$file" --save-state "$out/$format.state" >/dev/null 2>&1 || {
      echo "windows: $format gives no state"; failed=1; continue
    }
    local dense=(--dense-notes --block-size 100 --blocks 960)
    if ! host "$file" --state "$out/$format.state" --float --render "$out/$format-1.wav" >/dev/null 2>&1 ||
      ! host "$file" --state "$out/$format.state" --float --render "$out/$format-2.wav" >/dev/null 2>&1 ||
      ! host "$file" --state "$out/$format.state" "${dense[@]}" --float --render "$out/$format-dense.wav" \
        >/dev/null 2>&1; then
      echo "windows: $format does not render"; failed=1; continue
    fi
    echo "windows: $format, two renders from its own state"
    python3 tools/testhost/compare_renders.py --same "$out/$format-1.wav" "$out/$format-2.wav" || {
      failed=1; continue
    }
    [ -x "$linux_host" ] && [ -e "$linux_file" ] || continue
    if "$linux_host" "$linux_file" --state "$out/$format.state" --float --render "$out/linux-$format.wav" \
      >/dev/null 2>&1 &&
      "$linux_host" "$linux_file" --state "$out/$format.state" "${dense[@]}" --float \
        --render "$out/linux-$format-dense.wav" >/dev/null 2>&1; then
      echo "windows: $format renders as on Linux, bit for bit"
      python3 tools/testhost/compare_renders.py --equal "$out/linux-$format.wav" "$out/$format-1.wav" || failed=1
      python3 tools/testhost/compare_renders.py --equal "$out/linux-$format-dense.wav" "$out/$format-dense.wav" ||
        failed=1
    else
      echo "windows: the Linux $format plug-in does not render the state"; failed=1
    fi
  done
  return $failed
}

# The files handed out: stripped (no symbol table, no DWARF sections), with a version
# resource that names the product, company and version as the plug-in does (read back with
# windres, which decompiles a library's resources).
artefact_checks() {
  local file failed=0 resources version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/windows/CMakeCache.txt")
  for file in "$vst3_file" "$vst2_file"; do
    if x86_64-w64-mingw32-objdump -h "$file" | grep -q ' \.debug_' ||
      ! x86_64-w64-mingw32-objdump -t "$file" | grep -q 'no symbols'; then
      echo "windows: $(basename "$file") is not stripped"; failed=1
    fi
    resources=$(x86_64-w64-mingw32-windres -i "$file" -O rc 2>&1)
    local value
    for value in '"ProductName", "VELTRO"' '"CompanyName", "QUILLHARBOR"' "\"ProductVersion\", \"$version\"" \
      "\"OriginalFilename\", \"$(basename "$file")\""; do
      grep -qF "VALUE $value" <<<"$resources" || {
        echo "windows: $(basename "$file")'s version resource lacks $value"; failed=1
      }
    done
  done
  [ $failed = 0 ] && echo "windows: both libraries stripped, with their version resource ($version)"
  return $failed
}

# Run on a display of their own (with_display.sh): JUCE's message loop on Windows needs a
# window, which wine makes through X.
windows_tests_on_display() {
  start_wine
  local status=0 exe executables=()
  for exe in "${test_executables[@]}"; do
    executables+=("$(find "$root/build/windows" -path "$root/build/windows/wine" -prune -o -name "$exe.exe" -print -quit)")
  done
  # Each executable runs in a few processes (wine's start-up is paid per process, not per
  # case), and a case that does not pass runs once more: on a busy machine wine now and then
  # ends a test program before it prints anything (seen: a 0.1 s run with no output at all,
  # which passed on Linux and everywhere else). A case that fails twice fails the stage. The
  # last line counts the cases as ctest does, for scripts/test.sh's summary.
  python3 scripts/windows-gtest.py --jobs "$jobs" --shards "${VELTRO_WINDOWS_SHARDS:-3}" --timeout 3600 \
    --out "$root/build/windows/test-logs" "${executables[@]}" >"$root/build/windows/test-summary.txt" ||
    status=1
  echo "=== windows plug-ins in the test host"
  artefact_checks || status=1
  plugin_checks || status=1
  stop_wine
  # The test count last, after the plug-in checks.
  cat "$root/build/windows/test-summary.txt"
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
