#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window against the simulated central
# that demo mode runs inside the program (127.0.0.1 only): press "Conectar".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${BREVAST_BUILD_DIR:-build}/bin/brevast" --demo
