#!/usr/bin/env bash
# Renders the same note through the test host with VELTRO (the VST2 library of the Release build)
# and with Debian's zynaddsubfx-vst (its default patch), and prints the processor time per sample
# of each and their ratio. A figure to watch, never a test.
#
# The test host's start-up, plug-in loading and WAV writing cost the same for a short and a long
# render: each plug-in renders a short and a long one, and the difference of their processor time
# (user and system, all threads) over the difference of their samples is its cost per sample. Each
# render runs --runs times, the two plug-ins in turn, and the least time counts (the machine may
# be shared).
#
# Usage: benchmarks/compare_with_peer.sh [--install-peer] [--rate HZ] [--block-size N]
#                                        [--seconds S] [--runs N] [--cpu N]
#   --install-peer  installs zynaddsubfx-vst from Debian first when it is missing (apt-get,
#                   through sudo when not root); without it a missing peer is an error
#   --rate HZ       sample rate (48000)
#   --block-size N  samples per block (512)
#   --seconds S     audio of the long render (60); the short one is a tenth of it
#   --runs N        renders of each length per plug-in, the least time counts (3)
#   --cpu N         pins every render to this processor with taskset
# Needs build/release/veltro_test_host and the VST2 library (targets veltro_test_host and
# veltro_juce_VST, which scripts/build.sh builds).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host="$root/build/release/veltro_test_host"
veltro="$root/build/release/veltro_juce_artefacts/Release/VST/VELTRO.so"
peer=/usr/lib/vst/ZynAddSubFX.so

install_peer=0 rate=48000 block=512 seconds=60 runs=3 cpu=""
usage() { sed -n '/^# Usage/,/^# veltro_juce_VST/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --install-peer) install_peer=1 ;;
    --rate) rate=${2:?}; shift ;;
    --block-size) block=${2:?}; shift ;;
    --seconds) seconds=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --cpu) cpu=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done

for file in "$host" "$veltro"; do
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

python3 - "$host" "$rate" "$block" "$seconds" "$runs" "$cpu" "$work" "VELTRO=$veltro" "zynaddsubfx=$peer" <<'EOF'
import os, resource, subprocess, sys

host, rate, block, seconds, runs, cpu, work = sys.argv[1:8]
rate, block, runs = int(rate), int(block), int(runs)
plugins = [arg.split("=", 1) for arg in sys.argv[8:]]
long_blocks = max(4, int(float(seconds) * rate / block))
short_blocks = max(2, long_blocks // 10)

def cpu_seconds(path, blocks):
    """Processor time (user + system) of one render."""
    command = [host, path, "--render", os.path.join(work, "out.wav"), "--rate", str(rate),
               "--block-size", str(block), "--blocks", str(blocks)]
    if cpu:
        command = ["taskset", "-c", cpu] + command
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0 or "finite: 1" not in result.stdout:
        sys.exit(f"render failed: {' '.join(command)}\n{result.stdout}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

print(f"{rate} Hz, blocks of {block}, one held note; {short_blocks} and {long_blocks} blocks, "
      f"least of {runs} runs{', processor ' + cpu if cpu else ''}")
# Round by round, each plug-in's short and long render in turn: a change in the machine's other
# work then weighs on both plug-ins alike. The least time of each render counts.
least = {}
for _ in range(runs):
    for name, path in plugins:
        for blocks in (short_blocks, long_blocks):
            used = cpu_seconds(path, blocks)
            least[name, blocks] = min(used, least.get((name, blocks), used))
per_sample = {}
for name, _ in plugins:
    difference = least[name, long_blocks] - least[name, short_blocks]
    samples = (long_blocks - short_blocks) * block
    per_sample[name] = max(difference, 1e-9) / samples
    print(f"{name:12s} {per_sample[name] * 1e9:8.1f} ns/sample  {1.0 / (per_sample[name] * rate):7.1f}x real time")
(first, _), (second, _) = plugins
print(f"CPU per sample, {first} / {second}: {per_sample[first] / per_sample[second]:.2f}")
EOF
