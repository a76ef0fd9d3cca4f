#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir "${BREVAST_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"

# Every target compiled once more in Release (-O3, as scripts/bench.sh and a packager build):
# g++ warns at -O3 of what it cannot see at -O2, and warnings are errors. Compiled, not run:
# the suite above runs the same code.
echo "== Release build (build-release)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$(nproc)"

# Reliability, each in its own build folder (CMakePresets.json): the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; the Qt-free libraries cross-compiled for
# 32-bit Windows; a short run of every fuzz target; then the Windows programs, built and run
# under Wine (scripts/windows-test.sh, skipped in one line without a Qt for Windows).
echo "== Sanitizers (build-asan)"
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"

echo "== Windows 32-bit cross-build of the Qt-free libraries (build-mingw)"
cmake --preset mingw
cmake --build --preset mingw -j"$(nproc)"
# The binding looks the comparison up by its plain name, as the vendor's DLL exports it; a
# __stdcall export keeps its @16 decoration unless the link drops it.
standin=build-mingw/bin/brevast-standin-matcher.dll
# The whole table first: grep -q stops reading at its match, and under pipefail the writer's
# broken pipe would fail the check.
exports=$(i686-w64-mingw32-objdump -p "$standin")
if ! grep -qE '\] AvzMatch$' <<<"$exports"; then
    echo "$standin does not export AvzMatch under its plain name" >&2
    exit 1
fi

if command -v clang++ >/dev/null; then
    echo "== Fuzz smoke (build-fuzz)"
    cmake --preset fuzz
    cmake --build --preset fuzz -j"$(nproc)"
    ctest --preset fuzz
else
    echo "== Fuzz smoke skipped: no clang++ (the tests above replayed the corpus)"
fi

scripts/windows-test.sh
