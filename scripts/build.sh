#!/usr/bin/env bash
# Installs the dependencies and builds VELTRO (Release) into build/release.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/setup.sh
configure release -DCMAKE_BUILD_TYPE=Release
build release
