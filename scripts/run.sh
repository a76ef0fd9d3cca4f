#!/usr/bin/env bash
# Installs what is missing, builds, and shows the tool at work offline: a sample event
# report from a central, decoded.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${BREVAST_BUILD_DIR:-build}/bin/brevast-cli" decode \
    00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC
