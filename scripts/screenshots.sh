#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) of the four pages, of the protocol monitor after
# a device download, of the event history after some reports and of a restore's summary: the
# window in demo mode, with its own simulated central on 127.0.0.1 and a journal of its own,
# under a virtual X server at 96 dpi.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir="${BREVAST_BUILD_DIR:-build}"
mkdir -p docs
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0 \
    "$build_dir/bin/brevast-screenshots" docs
