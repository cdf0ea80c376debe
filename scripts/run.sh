#!/usr/bin/env bash
# Installs what is missing, builds, and starts kvtio against a simulated module.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${KVTIO_BUILD_DIR:-$root/build}"
exec "$build/bin/kvtio" --demo "$@"
