#!/usr/bin/env bash
# The Debian package as an installer gets it: made by CPack from the build folder, checked by
# lintian as Debian checks a package, installed and removed by dpkg in a scratch root (never
# on this machine), unpacked into a scratch folder with dpkg-deb -x, and its programs run from
# there.
# Usage: package_test.sh BUILD_DIR VERSION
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

# No error and no warning. Its notes at the informational level are left: the .comment
# section CPack's strip keeps, and the hardening a Debian build's flags would add. The one
# override (packaging/lintian-overrides) says why it holds.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian"; }

# The maintainer scripts are the gateway's (its system user, systemd told of its unit): a
# private library needs no ldconfig, and a script that fails at removal leaves the package
# half removed, so none calls ldconfig and each is sound shell.
mkdir "$scratch/control"
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm; do
    [ -e "$scratch/control/$script" ] || continue
    ! grep -q ldconfig "$scratch/control/$script" || fail "$script calls ldconfig"
    sh -n "$scratch/control/$script" || fail "$script is not sound shell"
done
# Installed and removed with dpkg in a scratch root of its own (as root only: dpkg gives the
# files their owner), nothing of it is left, and dpkg no longer knows the package.
if [ "$(id -u)" -eq 0 ]; then
    dpkgroot=$scratch/dpkg
    mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
    touch "$dpkgroot/var/lib/dpkg/status" "$dpkgroot/var/lib/dpkg/available"
    # Its dependencies are not in this empty root.
    # The scripts run outside that root (it has no shell), with DPKG_ROOT naming it.
    dpkg --root="$dpkgroot" --force-depends --force-script-chrootless -i "$deb" \
        >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg -i"; }
    [ -x "$dpkgroot/usr/bin/brevast" ] || fail "dpkg -i installed no brevast"
    dpkg --root="$dpkgroot" --force-script-chrootless -r brevast >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg -r"; }
    # Removed, only the configuration stays (the gateway's example, a conffile); purged,
    # nothing.
    left=$(find "$dpkgroot" -path "$dpkgroot/var" -prune -o -type f -print)
    [ "$left" = "$dpkgroot/etc/brevast/gateway.ini.exemplo" ] || fail "left after removal: $left"
    dpkg --root="$dpkgroot" --force-script-chrootless -P brevast >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg -P"; }
    left=$(find "$dpkgroot" -path "$dpkgroot/var" -prune -o -type f -print)
    [ -z "$left" ] || fail "left after purge: $left"
    ! dpkg --root="$dpkgroot" -s brevast >/dev/null 2>&1 || fail "dpkg still knows brevast after purge"
else
    echo "package_test: not root, so the package is not installed into a scratch root"
fi

mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
root=$(realpath "$scratch/root")
usr=$root/usr
standin=$(echo "$usr"/lib/*/brevast/libbrevast-standin-matcher.so)
[ -f "$standin" ] || fail "missing /usr/lib/ARCH/brevast/libbrevast-standin-matcher.so"
demo_central=$(echo "$usr"/lib/*/brevast/libbrevast-demo-central.so)
[ -f "$demo_central" ] || fail "missing /usr/lib/ARCH/brevast/libbrevast-demo-central.so"
for file in bin/brevast bin/brevast-cli bin/central-sim \
    share/applications/brevast.desktop share/icons/hicolor/scalable/apps/brevast.svg \
    share/man/man1/brevast.1.gz share/man/man1/brevast-cli.1.gz share/man/man1/central-sim.1.gz \
    share/doc/brevast/copyright share/doc/brevast/changelog.gz; do
    [ -f "$usr/$file" ] || fail "missing /usr/$file"
done
for elf in "$usr"/bin/* "$standin"; do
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

# The .xlsx files' library, loaded from the installed layout when first needed.
"$usr/bin/brevast-cli" devices template --out "$scratch/modelo.xlsx" ||
    fail "devices template --out modelo.xlsx"
[ "$(head -c 2 "$scratch/modelo.xlsx")" = PK ] || fail "modelo.xlsx is no .xlsx (zip)"

bash "$(dirname "$0")/gateway_package_check.sh" "$deb" "$root" "$version"

desktop-file-validate "$usr/share/applications/brevast.desktop" || fail "desktop-file-validate"
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/brevast.svg" || fail "the icon is no SVG"
# Each page made from its program's help: its heading, its synopsis (from the "Uso:" line in
# the Portuguese pages) and its options.
for page in "brevast NOME SINOPSE --no-journal" "brevast-cli NOME SINOPSE --trace" \
    "central-sim NAME SYNOPSIS --records"; do
    read -r program name synopsis option <<<"$page"
    man_page=$(gzip -dc "$usr/share/man/man1/$program.1.gz")
    heading="^\.TH ${program^^} \"1\" .*\"$program $version\""
    grep -q "$heading" <<<"$man_page" || fail "$program(1) heading"
    grep -q "^\.SH $name\$" <<<"$man_page" || fail "$program(1) without $name"
    grep -A1 "^\.SH $synopsis\$" <<<"$man_page" | grep -q "^\.B $program\$" ||
        fail "$program(1) without its synopsis"
    grep -qF -- "${option//-/\\-}" <<<"$man_page" || fail "$program(1) without $option"
done
# The default journal's path as any user reads it, not the build's.
grep -qF '~/.local/share/Brevast/eventos.sqlite' <(gzip -dc "$usr/share/man/man1/brevast.1.gz") ||
    fail "brevast(1) names the build's journal"
[ "$(gzip -dc "$usr/share/doc/brevast/changelog.gz" | head -1)" = "brevast ($version) unstable; urgency=medium" ] ||
    fail "the changelog's newest entry is not $version"

# The dissector where Wireshark 4.0 loads Lua plugins, the same as brevast-cli prints, and
# loaded by tshark from there.
plugin=$(echo "$usr"/lib/*/wireshark/plugins/brevast.lua)
[ -f "$plugin" ] || fail "missing /usr/lib/<arch>/wireshark/plugins/brevast.lua"
"$usr/bin/brevast-cli" dissector | cmp -s - "$plugin" || fail "brevast.lua differs from brevast-cli dissector"
tshark -G protocols -X "lua_script:$plugin" 2>/dev/null | grep -qP '\tbrevast$' ||
    fail "tshark does not load $plugin"

# The installed window in demo mode: its simulated central listens on 127.0.0.1 and nothing
# connects until "Conectar" is pressed. It takes the stand-in comparison and the central from
# the installed layout (lib/ARCH/brevast/ beside bin/) at start-up, as its mappings show.
"$usr/bin/brevast" --demo >"$scratch/demo.log" 2>&1 &
demo=$!
found=""
for _ in $(seq 300); do
    kill -0 "$demo" 2>/dev/null || { cat "$scratch/demo.log" >&2; fail "brevast --demo ended"; }
    if grep -qF "$standin" "/proc/$demo/maps" 2>/dev/null &&
        grep -qF "$demo_central" "/proc/$demo/maps" 2>/dev/null; then
        found=yes
        break
    fi
    sleep 0.1
done
[ -n "$found" ] || {
    cat "$scratch/demo.log" >&2
    fail "brevast --demo did not load $standin and $demo_central"
}
kill "$demo"
wait "$demo" 2>/dev/null || true
demo=""
echo "package $(basename "$deb"): ok"
