#!/usr/bin/env bash
# Installs the dependencies, builds VELTRO (Release) into build/release and installs the two
# plug-ins where Linux hosts look for them: ~/.vst3/VELTRO.vst3 and ~/.vst/VELTRO.so (the
# user VST2 folder that REAPER, Bitwig Studio, Carla and Renoise scan; see the README for Ardour).
# The Windows plug-ins have their own command: bash scripts/windows.sh build.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/setup.sh
configure release -DCMAKE_BUILD_TYPE=Release
build release

artefacts="$root/build/release/veltro_juce_artefacts/Release"
vst3_dir="$HOME/.vst3"
vst2_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst2_dir"
rm -rf "$vst3_dir/VELTRO.vst3"
cp -R "$artefacts/VST3/VELTRO.vst3" "$vst3_dir/"
cp "$artefacts/VST/VELTRO.so" "$vst2_dir/VELTRO.so"
# Earlier builds installed the VST2 library into ~/.lxvst; a host that scans both folders
# would list the plug-in twice.
rm -f "$HOME/.lxvst/VELTRO.so"
echo "VST3 plug-in installed: $vst3_dir/VELTRO.vst3"
echo "VST2 plug-in installed: $vst2_dir/VELTRO.so"
