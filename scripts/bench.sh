#!/usr/bin/env bash
# Installs what is missing, builds the programs and the benchmarks in Release into
# build-bench/ (or the folder given as BREVAST_BENCH_DIR), and runs every benchmark against
# its floor, measured in the same run; prints the machine and a table of figures and ratios.
# Arguments go to brevast-bench: --rounds N (default 5), --only SECTION (repeatable; the
# sections are listed at the top of bench/run_all.cpp; "windows" runs the Windows CLI under
# Wine, after scripts/windows.sh), --windows FOLDER.
# Windows run on the offscreen platform; every connection is to 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${BREVAST_BENCH_DIR:-build-bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBREVAST_BUILD_TESTS=OFF -DBREVAST_BUILD_BENCH=ON
cmake --build "$build_dir" -j"$(nproc)" --target brevast-bench
exec "$build_dir/bin/brevast-bench" "$@"
