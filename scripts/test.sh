#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration, ui,
# real peers, network namespaces). Tests that need root or a missing tool skip
# with a message saying why.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${KVTIO_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
