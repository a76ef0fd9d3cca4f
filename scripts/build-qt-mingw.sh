#!/usr/bin/env bash
# Builds Qt 6.4.2 (qtbase: Core, Gui, Widgets, Network, Test; the windows, offscreen and minimal
# platform plugins) for 64-bit Windows with Debian's MinGW-w64, from Debian's own qt6-base
# source and Debian's host tools (moc, rcc, uic of qt6-base-dev), and installs it into PREFIX.
# The recipe of the prebuilt archive scripts/windows.sh looks for first; windows.sh runs this
# when there is none. About an hour on two cores.
# Usage: scripts/build-qt-mingw.sh PREFIX [WORK_DIR]
set -euo pipefail
prefix=$(realpath -m "$1")
work=$(realpath -m "${2:-/tmp/qt-mingw-work}")
# shellcheck source=windows-common.sh
source "$(dirname "$0")/windows-common.sh"
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
case $version in 6.4.2+*) ;; *) echo "qt6-base-dev $version is not Qt 6.4.2" >&2; exit 1 ;; esac
source=$(debian_source qt6-base "$version")

mkdir -p "$work"
tree=$work/qtbase
if [ ! -d "$tree" ]; then
    cp -a "$source" "$tree"
    # Debian's source leaves out the Wintab header (pen tablets), so the windows platform
    # plugin is built without tablet support; Qt's tablet events stay, unused.
    plugin=$tree/src/plugins/platforms/windows
    sed -i 's/QT_CONFIG(tabletevent)/0 \/* no Wintab header in this source *\//g' \
        "$plugin/qwindowscontext.cpp" "$plugin/qwindowspointerhandler.cpp" \
        "$plugin/qwindowspointerhandler.h"
    sed -i 's/CONDITION QT_FEATURE_tabletevent/CONDITION FALSE AND QT_FEATURE_tabletevent/' \
        "$plugin/CMakeLists.txt" "$plugin/../direct2d/CMakeLists.txt"
    # Qt 6.4.2's windows plugin uses its dynamic OpenGL loader even when OpenGL is off.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$plugin/qwindowswindow.cpp"
fi

# The project's toolchain, with nothing to search yet but MinGW's own root.
cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_testlib=ON -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_jpeg=OFF -DFEATURE_icu=OFF
cmake --build "$work/build"
cmake --install "$work/build"
