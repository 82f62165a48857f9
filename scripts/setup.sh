#!/usr/bin/env bash
# Installs everything VELTRO needs to build and test, from Debian's packages only.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  cmake ninja-build ccache g++ clang libclang-rt-14-dev clang-format git pkg-config
  # applies our patches to a copy of JUCE's plug-in wrappers at configure time
  patch
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # runtime and processor libraries
  libconcurrentqueue-dev libreaderwriterqueue-dev libeigen3-dev
  # the strict reader of every XML text from outside (states, presets, settings)
  libexpat1-dev
  # plug-in framework and the VST2-compatible header set; Debian's JUCE links the system's
  # image and compression libraries; python3 runs the model generator's check
  juce-modules-source fst-dev zlib1g-dev libpng-dev libjpeg-dev python3
  # what JUCE's GUI, graphics and OpenGL modules compile against
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libxrender-dev libfreetype-dev libfontconfig-dev libgl-dev libglx-dev mesa-common-dev libasound2-dev
  # real hosts' scanners, a virtual display with software OpenGL, screenshots
  ardour xvfb xauth libgl1-mesa-dri x11-apps imagemagick
  # the editor's tests: pointer input, root-window properties; Pillow for the tool that draws
  # the editor's images
  xdotool x11-utils python3-pil
  # the window manager whose atoms JUCE's windows need under Xvfb (the visualiser tests)
  openbox
  # the Windows x86-64 cross build and its tests: MinGW-w64 (POSIX threads), zlib for it,
  # wine to run the Windows programs; dpkg-dev unpacks the source packages that
  # scripts/windows-deps.sh builds libpng and libjpeg from
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# scripts/windows-deps.sh builds libpng and libjpeg for Windows from Debian's source packages:
# apt-get source needs Debian's source entries, which a minimal image lacks.
if ! apt-cache showsrc libjpeg-turbo 2>/dev/null | grep -q '^Version:'; then
  echo "setup: adding Debian's source package entries"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $SUDO tee /etc/apt/sources.list.d/veltro-debian-src.sources >/dev/null
  $SUDO apt-get update -qq
fi
