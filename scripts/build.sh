#!/usr/bin/env bash
# Configures and builds both trees: native (Linux) and Win32 (mingw i686).
#   scripts/build.sh [BUILD_ROOT]     default BUILD_ROOT: ./build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"
jobs="${UPDATEKIT_JOBS:-$(nproc)}"

cmake -S "$root" -B "$out/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out/native" -j"$jobs"
cmake -S "$root" -B "$out/win32" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$out/win32" -j"$jobs"
