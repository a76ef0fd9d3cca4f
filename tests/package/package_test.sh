#!/usr/bin/env bash
# The Debian package as an installer gets it: made by CPack from the build folder, unpacked
# into a scratch root with dpkg-deb -x (never installed on this machine), and its programs run
# from there. Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build_dir=$1
version=$2

scratch=$(mktemp -d)
demo=""
cleanup() {
    if [ -n "$demo" ] && kill -0 "$demo" 2>/dev/null; then
        kill "$demo"
        wait "$demo" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/out/brevast_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single brevast_${version}_*.deb in $(ls "$scratch/out")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = brevast ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
# Qt's libraries come from dpkg-shlibdeps; the font is named.
for needed in fonts-liberation2 libqt6widgets6 libqt6network6 libc6; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
root=$(realpath "$scratch/root")
usr=$root/usr
for file in bin/brevast bin/brevast-cli bin/central-sim lib/brevast/libbrevast-standin-matcher.so \
    share/applications/brevast.desktop share/icons/hicolor/scalable/apps/brevast.svg \
    share/man/man1/brevast-cli.1.gz; do
    [ -f "$usr/$file" ] || fail "missing /usr/$file"
done
for elf in "$usr"/bin/* "$usr"/lib/brevast/*.so; do
    sections=$(readelf -S "$elf")
    ! grep -q '\.symtab' <<<"$sections" || fail "$elf is not stripped"
    dynamic=$(readelf -d "$elf")
    ! grep -qE 'RPATH|RUNPATH' <<<"$dynamic" || fail "$elf keeps a library path of the build"
done

# Run as a user of its own, so nothing of this machine's user is read or written.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset BREVAST_MATCHER_LIBRARY

for program in brevast-cli brevast; do
    shown=$("$usr/bin/$program" --version)
    [ "$shown" = "Brevast $version" ] || fail "$program --version said: $shown"
done

# A worked example of an event report, offline.
decoded=$("$usr/bin/brevast-cli" decode 00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC)
expected="01 0A12345610300015111711010101A000 | Dispositivo acionado | A123456 | 15/11/17 10:30:00 | Receptor TX 2 | 101 | Bloco B | Saída 3 | Bateria FRACA"
[ "$decoded" = "$expected" ] || fail "decode said: $decoded"

bash "$(dirname "$0")/gateway_package_check.sh" "$deb" "$root" "$version"

desktop-file-validate "$usr/share/applications/brevast.desktop" || fail "desktop-file-validate"
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/brevast.svg" || fail "the icon is no SVG"
man_page=$(gzip -dc "$usr/share/man/man1/brevast-cli.1.gz")
grep -q "^\.TH BREVAST-CLI \"1\" .*\"brevast-cli $version\"" <<<"$man_page" || fail "man page heading"
grep -q 'Opções:' <<<"$man_page" || fail "man page without the options"

# The installed window in demo mode: its simulated central listens on 127.0.0.1 and nothing
# connects until "Conectar" is pressed. It takes the stand-in comparison from the installed
# layout (lib/brevast/ beside bin/) at start-up, as its mappings show.
"$usr/bin/brevast" --demo >"$scratch/demo.log" 2>&1 &
demo=$!
standin="$usr/lib/brevast/libbrevast-standin-matcher.so"
found=""
for _ in $(seq 300); do
    kill -0 "$demo" 2>/dev/null || { cat "$scratch/demo.log" >&2; fail "brevast --demo ended"; }
    if grep -qF "$standin" "/proc/$demo/maps" 2>/dev/null; then
        found=yes
        break
    fi
    sleep 0.1
done
[ -n "$found" ] || { cat "$scratch/demo.log" >&2; fail "brevast --demo did not load $standin"; }
kill "$demo"
wait "$demo" 2>/dev/null || true
demo=""
echo "package $(basename "$deb"): ok"
