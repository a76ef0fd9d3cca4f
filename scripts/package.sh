#!/usr/bin/env bash
# Builds the Debian package (build/brevast_X.Y.Z_ARCH.deb, or in BREVAST_BUILD_DIR): installs
# what is missing, builds what the package holds, and packs it with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${BREVAST_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BREVAST_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build_dir" -j"$(nproc)" \
    --target brevast brevast-cli central-sim brevast-standin-matcher brevast-man brevast-changelog
(cd "$build_dir" && cpack --config CPackConfig.cmake)
ls "$build_dir"/brevast_*.deb
