#!/usr/bin/env bash
# Plays the same notes through the test host with VELTRO (the VST2 library of the Release build)
# and with Debian's zynaddsubfx-vst (its default patch), and prints the processor time per sample
# of each and their ratio. A figure to watch, never a test.
#
# Two phrases: dense notes (a note-on every 37 ms, each held 130 ms, so that both play all
# through: the figure that counts) and one held note (which VELTRO's models let die away within a
# second). VELTRO plays one chosen model with fixed biases and no instability: the state
# tests/processor/data/state-1.1.1.xml (which VELTRO 1.1.1 wrote) with its model set to --model
# and Instability to 0, handed over as the plug-in's own state before the render, so every run
# plays the same patch (a fresh instance draws its biases at random).
#
# The test host's start-up, plug-in loading and WAV writing cost the same for a short and a long
# render: each plug-in renders a short and a long one, and the difference of their processor time
# (user and system, all threads) over the difference of their samples is its cost per sample, with
# both plug-ins playing, past their loading, all along. Each plug-in first renders once untimed
# (its files then come from the page cache); then each render runs --runs times, the plug-ins in
# turn, and the least time counts (the machine may be shared).
#
# Usage: benchmarks/compare_with_peer.sh [--install-peer] [--rate HZ] [--block-size N]
#                                        [--seconds S] [--runs N] [--cpu N] [--model N]
#   --install-peer  installs zynaddsubfx-vst from Debian first when it is missing (apt-get,
#                   through sudo when not root); without it a missing peer is an error
#   --rate HZ       sample rate (48000)
#   --block-size N  samples per block (512)
#   --seconds S     audio of the long render (60); the short one is a tenth of it
#   --runs N        renders of each length per plug-in and phrase, the least time counts (3)
#   --cpu N         pins every render to this processor with taskset
#   --model N       VELTRO's model, 0 to 15 (0)
# Needs build/release/veltro_test_host and the VST2 library (targets veltro_test_host and
# veltro_juce_VST, which scripts/build.sh builds).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host="$root/build/release/veltro_test_host"
veltro="$root/build/release/veltro_juce_artefacts/Release/VST/VELTRO.so"
peer=/usr/lib/vst/ZynAddSubFX.so
state="$root/tests/processor/data/state-1.1.1.xml"

install_peer=0 rate=48000 block=512 seconds=60 runs=3 cpu="" model=0
usage() { sed -n '/^# Usage/,/^# veltro_juce_VST/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --install-peer) install_peer=1 ;;
    --rate) rate=${2:?}; shift ;;
    --block-size) block=${2:?}; shift ;;
    --seconds) seconds=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --cpu) cpu=${2:?}; shift ;;
    --model) model=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done

case "$model" in
  [0-9] | 1[0-5]) ;;
  *) echo "--model must be 0 to 15" >&2; exit 2 ;;
esac

for file in "$host" "$veltro" "$state"; do
  if [ ! -f "$file" ]; then
    echo "missing $file: build the targets veltro_test_host and veltro_juce_VST (scripts/build.sh)" >&2
    exit 1
  fi
done
if [ ! -f "$peer" ]; then
  if [ "$install_peer" != 1 ]; then
    echo "missing $peer: run with --install-peer to install zynaddsubfx-vst from Debian" >&2
    exit 1
  fi
  sudo=""
  [ "$(id -u)" != 0 ] && sudo=sudo
  $sudo apt-get install -y zynaddsubfx-vst
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The chosen model, no instability; the biases as the file has them.
sed -e "s|<modelIndex value=\"[0-9]*\"/>|<modelIndex value=\"$model\"/>|" \
  -e 's|<PARAM id="Instability" value="[^"]*"/>|<PARAM id="Instability" value="0.0"/>|' "$state" >"$work/veltro.xml"
if ! grep -q "<modelIndex value=\"$model\"/>" "$work/veltro.xml" ||
  ! grep -q '<PARAM id="Instability" value="0.0"/>' "$work/veltro.xml"; then
  echo "cannot set the model and the instability in $state" >&2
  exit 1
fi

python3 - "$host" "$rate" "$block" "$seconds" "$runs" "$cpu" "$work" "$model" \
  "VELTRO=$veltro=--raw-state=$work/veltro.xml" "zynaddsubfx=$peer" <<'EOF'
import os, resource, subprocess, sys

host, rate, block, seconds, runs, cpu, work, model = sys.argv[1:9]
rate, block, runs = int(rate), int(block), int(runs)
# name=path[=extra arguments of its renders, separated by "="]
plugins = [(fields[0], fields[1], fields[2:]) for fields in (arg.split("=") for arg in sys.argv[9:])]
phrases = [("dense notes", ["--dense-notes"]), ("one held note", [])]
long_blocks = max(4, int(float(seconds) * rate / block))
short_blocks = max(2, long_blocks // 10)

def cpu_seconds(path, extra, phrase, blocks):
    """Processor time (user + system) of one render."""
    command = [host, path, *extra, *phrase, "--render", os.path.join(work, "out.wav"), "--rate", str(rate),
               "--block-size", str(block), "--blocks", str(blocks)]
    if cpu:
        command = ["taskset", "-c", cpu] + command
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0 or "finite: 1" not in result.stdout:
        sys.exit(f"render failed: {' '.join(command)}\n{result.stdout}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

print(f"{rate} Hz, blocks of {block}; VELTRO model {model}, fixed biases, no instability; zynaddsubfx's "
      f"default patch; {short_blocks} and {long_blocks} blocks, least of {runs} runs"
      f"{', processor ' + cpu if cpu else ''}")
for _, path, extra in plugins:
    cpu_seconds(path, extra, phrases[0][1], short_blocks)
# Round by round, each plug-in's short and long render in turn: a change in the machine's other
# work then weighs on both plug-ins alike. The least time of each render counts.
least = {}
for _ in range(runs):
    for phrase, phrase_arguments in phrases:
        for name, path, extra in plugins:
            for blocks in (short_blocks, long_blocks):
                used = cpu_seconds(path, extra, phrase_arguments, blocks)
                key = (phrase, name, blocks)
                least[key] = min(used, least.get(key, used))
(first, _, _), (second, _, _) = plugins
for phrase, _ in phrases:
    per_sample = {}
    for name, _, _ in plugins:
        difference = least[phrase, name, long_blocks] - least[phrase, name, short_blocks]
        samples = (long_blocks - short_blocks) * block
        per_sample[name] = max(difference, 1e-9) / samples
        print(f"{phrase:14s} {name:12s} {per_sample[name] * 1e9:8.1f} ns/sample  "
              f"{1.0 / (per_sample[name] * rate):7.1f}x real time")
    print(f"{phrase:14s} CPU per sample, {first} / {second}: {per_sample[first] / per_sample[second]:.2f}")
EOF
