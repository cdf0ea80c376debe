#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package kvtio_*.deb in
# build/package/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${KVTIO_BUILD_DIR:-$root/build}"
cd "$build"
cpack -G DEB
ls "$build"/package/*.deb
