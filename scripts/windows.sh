#!/usr/bin/env bash
# Builds Brevast for 64-bit Windows and leaves, in BUILD_DIR (default build-windows/):
#   Brevast/                          the programs with what they load, ready to copy
#   Brevast-X.Y.Z-instalador.exe      the installer (NSIS, Brazilian Portuguese)
# Usage: scripts/windows.sh [BUILD_DIR]
#
# Qt for Windows is the prebuilt archive ($BREVAST_WINDOWS_QT, ../shared/windows/ beside the
# repository or /work/shared/windows/), unpacked once into the cache
# (~/.cache/brevast-windows, or $BREVAST_WINDOWS_CACHE); without one, Qt is built there from
# Debian's source, which takes about an hour. SQLite and GoogleTest are compiled from Debian
# source into the same cache, once.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}
# shellcheck source=windows-common.sh
source scripts/windows-common.sh

scripts/install-deps.sh
prepare_qt
build_dependencies
configure_windows "$build_dir"
cmake --build "$build_dir" -j"$(nproc)" --target brevast brevast-cli central-sim \
    brevast-standin-matcher brevast-demo-central brevast-xlsx

# The helper for the vendor's 32-bit comparison library: a 32-bit program, from the same
# source, with the 32-bit toolchain.
cmake --preset mingw -B "$build_dir/i686" >/dev/null
cmake --build "$build_dir/i686" -j"$(nproc)" --target brevast-comparador brevast-standin-matcher

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
folder=$build_dir/Brevast
rm -rf "$folder"
mkdir -p "$folder/platforms" "$folder/styles"
bin=$build_dir/bin
cp "$bin/brevast.exe" "$bin/brevast-cli.exe" "$bin/central-sim.exe" \
    "$bin/brevast-standin-matcher.dll" "$bin/brevast-demo-central.dll" "$bin/brevast-xlsx.dll" \
    "$build_dir/i686/bin/brevast-comparador.exe" "$folder/"
# Qt loads these two plugins: the platform, and the style that draws as Windows does.
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"

# Every DLL the programs and plugins import, and what those import in turn, found among
# Qt's and the MinGW runtime's; the rest are Windows' own.
runtime_dirs=("$qt_prefix/bin" /usr/lib/gcc/$mingw/*-posix /usr/$mingw/lib)
imports() { $mingw-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
queue=("$folder"/*.exe "$folder"/*.dll "$folder"/platforms/*.dll "$folder"/styles/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        [ -e "$folder/$dll" ] && continue
        for dir in "${runtime_dirs[@]}"; do
            if [ -f "$dir/$dll" ]; then
                cp "$dir/$dll" "$folder/"
                queue+=("$folder/$dll")
                break
            fi
        done
    done < <(imports "$file")
done
# Without their symbols (the runtime's and Qt's come with them): a fifth of the size.
find "$folder" \( -name '*.exe' -o -name '*.dll' \) ! -name brevast-comparador.exe \
    -exec $mingw-strip --strip-unneeded {} +
i686-w64-mingw32-strip --strip-unneeded "$folder/brevast-comparador.exe"

# The installer: its file list is the folder's, so the uninstaller takes away exactly that.
files=$build_dir/installer-files.nsh
{
    echo '!ifdef INSTALL_FILES'
    (cd "$folder" && find . -type d | sort) | while read -r dir; do
        dir=${dir#./}
        [ "$dir" = . ] && dir=""
        echo "SetOutPath \"\$INSTDIR${dir:+\\${dir//\//\\}}\""
        find "$folder/$dir" -maxdepth 1 -type f | sort | while read -r file; do
            echo "File \"$(realpath "$file")\""
        done
    done
    echo "SetOutPath \"\$INSTDIR\""
    echo '!endif'
    echo '!ifdef UNINSTALL_FILES'
    (cd "$folder" && find . -type f | sort) | while read -r file; do
        file=${file#./}
        echo "Delete \"\$INSTDIR\\${file//\//\\}\""
    done
    (cd "$folder" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        dir=${dir#./}
        echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
    done
    echo '!endif'
} >"$files"
installer=$build_dir/Brevast-$version-instalador.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$(realpath "$files")" \
    -DICON="$(realpath "$build_dir/windows/brevast.ico")" -DOUTFILE="$(realpath "$build_dir")/$(basename "$installer")" \
    packaging/windows/brevast.nsi

echo "Windows folder: $folder"
echo "Windows installer: $installer"
