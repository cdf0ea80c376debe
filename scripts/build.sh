#!/usr/bin/env bash
# Configures and builds kvtio into build/ (or $KVTIO_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KVTIO_BUILD_DIR:-$root/build}"
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KVTIO_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "$(nproc)"
