#!/usr/bin/env bash
# The Windows checks, run by scripts/test.sh after the Linux ones (which built build/): builds
# the folder and the installer (scripts/windows.sh) and runs them under Wine, in a Wine prefix
# made fresh for each run:
#   - the folder holds what its programs load; the 32-bit comparison helper is a 32-bit program
#     that needs nothing but Windows;
#   - the installer, silently, per user and per machine; the installed programs; the
#     uninstaller, which takes away what was installed and keeps the journal unless asked;
#   - the unit tests, cross-compiled;
#   - brevast-cli.exe against the Linux central-sim on 127.0.0.1, its output compared byte for
#     byte with the Linux brevast-cli's; a list written as .xlsx and imported back;
#   - brevast.exe --demo on a virtual X display: its window comes up, and its picture is saved
#     as BUILD_DIR/windows.png (docs/windows.png is a copy); the window tests, offscreen.
# Without a Qt for Windows at hand it says so in one line and checks nothing.
# Usage: scripts/windows-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# File names in UTF-8, as Wine hands them to the programs.
export LC_ALL=C.UTF-8
build_dir=${1:-build-windows}
linux_bin=${BREVAST_BUILD_DIR:-build}/bin
# shellcheck source=windows-common.sh
source scripts/windows-common.sh

if ! qt_at_hand; then
    echo "== Windows skipped: no Qt for Windows ($qt_archive_name in \$BREVAST_WINDOWS_QT," \
        "../shared/windows/ or /work/shared/windows/, nor unpacked in $cache);" \
        "scripts/windows.sh builds one from Debian's source"
    exit 0
fi

echo "== Windows: folder and installer ($build_dir)"
scripts/windows.sh "$build_dir"
unit_tests=(conversions_test frame_test answers_test commands_test ip_address_test
    event_report_test records_test reassembler_test registration_test session_test
    credentials_test results_test trace_test journal_test backup_test matcher_test cli_test)
cmake --build "$build_dir" -j"$(nproc)" --target "${unit_tests[@]}" window_test window_snapshot \
    brevast-comparador
cmake --build "${BREVAST_BUILD_DIR:-build}" --target unanswered_port brevast-cli central-sim

build_dir=$(realpath "$build_dir")
linux_bin=$(realpath "$linux_bin")
folder=$build_dir/Brevast
bin=$build_dir/bin
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
work=$(mktemp -d)
export WINEPREFIX=$build_dir/wine WINEDEBUG=-all
# No .NET or browser engine to offer to install in the fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
background=()
cleanup() {
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "Windows check failed: $*" >&2
    exit 1
}
# The Windows name of a file of this machine (Wine's drive Z: is /).
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}
# The programs of the build folder under Wine find the Qt and MinGW runtime DLLs and Qt's
# plugins there; those of the Brevast folder and the installed ones need none of it.
built_environment() {
    export WINEPATH
    WINEPATH="$(windows_path "$qt_prefix/bin");$(windows_path "$(echo /usr/lib/gcc/$mingw/*-posix)");$(windows_path /usr/$mingw/lib)"
    export QT_PLUGIN_PATH
    QT_PLUGIN_PATH=$(windows_path "$qt_prefix/plugins")
}
# A program in the background whose first line is a number (a port, a display); sets
# $number and $pid.
start_background() {
    local first=$work/first-line-$RANDOM
    "$@" >"$first" 3>&1 &
    pid=$!
    background+=("$pid")
    until grep -qE '^[0-9]+$' "$first" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || fail "$1 ended early"
        sleep 0.1
    done
    number=$(head -1 "$first")
}
# A central-sim of the Linux build on 127.0.0.1; sets $port.
start_central() {
    start_background "$linux_bin/central-sim" --port 0 "$@"
    port=$number
}

echo "-- the folder holds what its programs load"
dlls_of() { "$1" -p "$2" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
system32=$WINEPREFIX/drive_c/windows/system32
shipped=$(cd "$folder" && find . -maxdepth 1 -name '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | sort)
loaded=$(find "$folder" \( -name '*.exe' -o -name '*.dll' \) ! -name brevast-comparador.exe |
    while read -r file; do dlls_of $mingw-objdump "$file"; done | sort -u)
for dll in $loaded; do
    # API sets (api-ms-win-*) are names Windows resolves itself, with no file of their own.
    case $dll in api-ms-win-* | ext-ms-win-*) continue ;; esac
    grep -qx "$dll" <<<"$shipped" || [ -n "$(find "$system32" -maxdepth 1 -iname "$dll")" ] ||
        fail "$dll is loaded but neither in the folder nor part of Windows"
done
# The programs' own libraries are loaded when first needed, not imported.
for dll in $shipped; do
    case $dll in
    brevast-standin-matcher.dll | brevast-demo-central.dll | brevast-xlsx.dll) continue ;;
    esac
    grep -qx "$dll" <<<"$loaded" || fail "$dll is in the folder but nothing loads it"
done
# Each program's version resource names the product and this version (UTF-16 strings).
for program in brevast brevast-cli central-sim brevast-comparador; do
    resource=$(strings -el "$folder/$program.exe")
    grep -qx Brevast <<<"$resource" && grep -qx "$version" <<<"$resource" ||
        fail "$program.exe has no version resource of Brevast $version"
done
helper=$folder/brevast-comparador.exe
headers=$(i686-w64-mingw32-objdump -p "$helper")
grep -q 'file format pei-i386' <<<"$headers" && grep -qE '^Magic\s+010b\s+\(PE32\)' <<<"$headers" ||
    fail "brevast-comparador.exe is no 32-bit program"
for dll in $(dlls_of i686-w64-mingw32-objdump "$helper"); do
    case $dll in kernel32.dll | msvcrt.dll) ;; *) fail "brevast-comparador.exe needs $dll" ;; esac
done

echo "-- the installer, per user and per machine"
installer=$build_dir/Brevast-$version-instalador.exe
windows_variable() { "$wine" cmd.exe /c echo "%$1%" | tr -d '\r'; }
unix_path() { "$wine" winepath.exe -u "$1" | tr -d '\r'; }
appdata=$(unix_path "$(windows_variable APPDATA)")
decoded=$("$linux_bin/brevast-cli" decode 00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC)
check_installed() { # MODE INSTALL_DIR START_MENU
    local installed=$2
    for file in brevast.exe brevast-cli.exe central-sim.exe brevast-comparador.exe \
        platforms/qwindows.dll "Desinstalar Brevast.exe"; do
        [ -f "$installed/$file" ] || fail "$1: $file was not installed in $installed"
    done
    for entry in "Brevast.lnk" "Brevast (demonstração).lnk"; do
        [ -f "$3/$entry" ] || fail "$1: no \"$entry\" in $3"
    done
    [ "$("$wine" "$installed/brevast-cli.exe" --version)" = "Brevast $version" ] ||
        fail "$1: the installed brevast-cli.exe --version"
    [ "$("$wine" "$installed/brevast-cli.exe" decode 00 04 01 0A 12 34 56 10 30 00 15 11 17 \
        11 01 01 01 A0 00 DC)" = "$decoded" ] || fail "$1: the installed brevast-cli.exe decode"
}
uninstall() { # MODE INSTALL_DIR START_MENU [OPTION]
    "$wine" "$2/Desinstalar Brevast.exe" /S "/$1" ${4:+"$4"}
    # The uninstaller runs from a copy of itself, which outlives the call.
    "$wineserver" -w
    [ ! -e "$2" ] || fail "$1: the uninstaller left $(find "$2" | head -3)"
    [ ! -e "$3/Brevast.lnk" ] && [ ! -e "$3/Brevast (demonstração).lnk" ] ||
        fail "$1: the uninstaller left the Start menu entries"
    ! "$wine" reg.exe query "$5\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brevast" \
        >/dev/null 2>&1 || fail "$1: the uninstaller left its registry entry"
}
mkdir -p "$appdata/Brevast"
echo "journal" >"$appdata/Brevast/eventos.sqlite"

"$wine" "$installer" /S /CurrentUser
user_dir=$(unix_path "$(windows_variable LOCALAPPDATA)\\Programs\\Brevast")
user_menu=$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
check_installed CurrentUser "$user_dir" "$user_menu"
"$wine" reg.exe query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevast' \
    /v UninstallString >/dev/null || fail "CurrentUser: no uninstall entry"
uninstall CurrentUser "$user_dir" "$user_menu" "" HKCU
[ -f "$appdata/Brevast/eventos.sqlite" ] || fail "the uninstaller removed the journal unasked"

# Wine's user has administrator rights: the installer installs for every user.
"$wine" "$installer" /S
machine_dir=$(unix_path "$(windows_variable ProgramW6432)\\Brevast")
machine_menu=$(unix_path "$(windows_variable ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs")
check_installed AllUsers "$machine_dir" "$machine_menu"
uninstall AllUsers "$machine_dir" "$machine_menu" /REMOVERHISTORICO HKLM
[ ! -e "$appdata/Brevast" ] || fail "the uninstaller kept the journal though asked to remove it"

echo "-- unit tests under Wine"
built_environment
for test in "${unit_tests[@]}"; do
    "$wine" "$bin/$test.exe" --gtest_brief=1 >"$work/$test.log" 2>&1 ||
        { tail -30 "$work/$test.log"; fail "$test"; }
    grep -E '^\[  PASSED  \]' "$work/$test.log" | sed "s/^/$test: /"
done

echo "-- brevast-cli.exe against the Linux central-sim"
wcli() { "$wine" "$bin/brevast-cli.exe" "$@"; }
lcli() { "$linux_bin/brevast-cli" "$@"; }
start_central --records 200
central=(--host 127.0.0.1 --port "$port")
[ "$(wcli --version | od -An -c)" = "$(printf 'Brevast %s\n' "$version" | od -An -c)" ] ||
    fail "--version"
wcli "${central[@]}" clock read >"$work/clock" || fail "clock read"
grep -qxE '[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}' "$work/clock" ||
    fail "clock read printed $(cat "$work/clock")"
for format in text json; do
    option=()
    [ "$format" = json ] && option=(--json)
    wcli "${central[@]}" "${option[@]}" devices list >"$work/w-$format" || fail "devices list $format"
    lcli "${central[@]}" "${option[@]}" devices list >"$work/l-$format"
    cmp "$work/w-$format" "$work/l-$format" || fail "devices list ($format) differs from Linux"
done
[ "$(head -1 "$work/w-text")" = "Quantidade: 200" ] && [ "$(wc -l <"$work/w-text")" -eq 202 ] &&
    [ "$(tail -1 "$work/w-text")" = "Leitura finalizada!" ] || fail "the listing is not whole"

# Spreadsheets: the list the Windows program writes as .xlsx imports back as the 200 records,
# read by the Windows and the Linux program alike; its .xlsx template imports as it stands.
wcli "${central[@]}" devices list --xlsx "$(windows_path "$work/lista.xlsx")" >/dev/null ||
    fail "devices list --xlsx"
wcli devices import --in "$(windows_path "$work/lista.xlsx")" --dry-run >"$work/w-import" ||
    fail "devices import of the .xlsx list"
lcli devices import --in "$work/lista.xlsx" --dry-run >"$work/l-import"
cmp "$work/w-import" "$work/l-import" || fail "devices import (.xlsx) differs from Linux"
[ "$(tail -1 "$work/w-import")" = "Dispositivos a cadastrar: 200" ] ||
    fail "the .xlsx list imports as $(tail -1 "$work/w-import")"
wcli devices template --out "$(windows_path "$work/modelo.xlsx")" || fail "devices template .xlsx"
wcli devices import --in "$(windows_path "$work/modelo.xlsx")" --dry-run >"$work/w-modelo" ||
    fail "the .xlsx template does not import: $(cat "$work/w-modelo")"
echo ".xlsx: the list written and imported back ($(tail -1 "$work/w-import")), the template imported"

# Traced, the same frames, descriptions and link changes in the same order.
wcli "${central[@]}" --trace --json devices list 2>"$work/w-trace" >/dev/null
lcli "${central[@]}" --trace --json devices list 2>"$work/l-trace" >/dev/null
untimed() { sed 's/"hora":"[^"]*"/"hora":""/' "$1"; }
[ "$(wc -l <"$work/w-trace")" -gt 200 ] || fail "--trace --json wrote $(wc -l <"$work/w-trace") lines"
cmp <(untimed "$work/w-trace") <(untimed "$work/l-trace") || fail "--trace --json differs from Linux"
grep -q '"descricao":"conectado","direcao":"conexao"' "$work/w-trace" || fail "--trace: no connection"

# Backup, one record deleted, restore, diff.
copy=$work/copia.json
wcli "${central[@]}" devices backup --out "$(windows_path "$copy")" >"$work/backup" ||
    fail "devices backup: $(cat "$work/backup")"
grep -q '^Cópia salva: 200 dispositivos em ' "$work/backup" || fail "devices backup: $(cat "$work/backup")"
record=$(lcli "${central[@]}" devices list | sed -n '3s/ .*//p')
lcli "${central[@]}" devices delete "$record" --yes >/dev/null
wcli "${central[@]}" devices restore --in "$(windows_path "$copy")" --yes >"$work/restore" ||
    fail "devices restore: $(tail -3 "$work/restore")"
grep -qx 'Restaurados: 1; já existentes: 199; falhas: 0; não enviados: 0' "$work/restore" ||
    fail "devices restore: $(tail -3 "$work/restore")"
wcli "${central[@]}" devices diff --in "$(windows_path "$copy")" >"$work/w-diff" ||
    fail "devices diff: $(cat "$work/w-diff")"
lcli "${central[@]}" devices diff --in "$copy" >"$work/l-diff"
grep -qx 'Iguais: 200' "$work/w-diff" && cmp "$work/w-diff" "$work/l-diff" ||
    fail "devices diff after the restore: $(cat "$work/w-diff")"

# Fingerprint linking with the stand-in, loaded directly (64-bit); a 32-bit library goes to
# the helper, which cannot load it here: the comparison is unavailable, nothing is captured.
BREVAST_MATCHER_LIBRARY=$(windows_path "$bin/brevast-standin-matcher.dll") \
    wcli "${central[@]}" link --id 7 >"$work/link" || fail "link: $(cat "$work/link")"
grep -q 'Digitais vinculadas com sucesso!' "$work/link" || fail "link: $(cat "$work/link")"
if BREVAST_MATCHER_LIBRARY=$(windows_path "$build_dir/i686/bin/brevast-standin-matcher.dll") \
    wcli "${central[@]}" link --id 8 >"$work/link32" 2>&1; then
    fail "link with a 32-bit library the helper cannot load succeeded"
fi
grep -q 'Biblioteca de comparação de digitais indisponível!' "$work/link32" ||
    fail "link with a 32-bit library: $(cat "$work/link32")"

# Event reports into a journal in a folder whose name Windows' ANSI code page cannot spell;
# the Linux brevast-cli reads the same rows.
start_central --events-every 100
mkdir -p "$work/histórico-журнал"
journal=$work/histórico-журнал/eventos.sqlite
wcli --host 127.0.0.1 --port "$port" events --count 5 --journal "$(windows_path "$journal")" \
    >"$work/events" || fail "events --journal"
lcli journal --journal "$journal" >"$work/l-journal"
wcli journal --journal "$(windows_path "$journal")" >"$work/w-journal"
[ "$(wc -l <"$work/events")" -eq 5 ] || fail "events printed $(wc -l <"$work/events") reports"
cmp <(sed 's/^[^|]* | [^|]* | //' "$work/l-journal") "$work/events" ||
    fail "the journal read on Linux differs from what events printed"
cmp "$work/w-journal" "$work/l-journal" || fail "journal differs from Linux"

# Ctrl+C (Wine hands SIGINT to a program as the console's Ctrl+C event) ends events as
# --seconds does: what was printed is stored, exit 0.
rm -f "$journal"*
: >"$work/interrupted"
"$wine" "$bin/brevast-cli.exe" --host 127.0.0.1 --port "$port" events --seconds 60 \
    --journal "$(windows_path "$journal")" >"$work/interrupted" &
listening=$!
until [ "$(wc -l <"$work/interrupted")" -ge 3 ]; do
    kill -0 "$listening" 2>/dev/null || fail "events --seconds 60 ended by itself"
    sleep 0.2
done
kill -INT "$listening"
wait "$listening" || fail "events stopped by Ctrl+C: exit $?"
lcli journal --journal "$journal" | sed 's/^[^|]* | [^|]* | //' >"$work/stored"
cmp "$work/stored" "$work/interrupted" || fail "events stopped by Ctrl+C did not store what it printed"

# Keepalive through SIO_KEEPALIVE_VALS: the idle connection's first probe is due within 5 s,
# not the system's two hours.
start_central
wcli --host 127.0.0.1 --port "$port" events --seconds 8 >/dev/null &
listening=$!
connection=""
until [ -n "$connection" ] || ! kill -0 "$listening" 2>/dev/null; do
    connection=$(ss -tnoH state established "( dport = :$port )")
    sleep 0.2
done
wait "$listening" || fail "events --seconds 8"
grep -qE 'timer:\(keepalive,[0-9.]+m?s(ec)?,' <<<"$connection" ||
    fail "keepalive: the connection shows ${connection:-nothing}"

# Winsock's own numbers: a refused port, and an attempt nobody answers, given up after 5 s.
closed=$port
kill "$pid"
wait "$pid" 2>/dev/null || true
if wcli --host 127.0.0.1 --port "$closed" clock read >"$work/refused" 2>&1; then
    fail "a refused port succeeded"
fi
grep -qx 'Erro de Socket. Código: 10061' "$work/refused" || fail "refused: $(cat "$work/refused")"
start_background "$linux_bin/unanswered_port"
silent=$number
started=$(date +%s%N)
if wcli --host 127.0.0.1 --port "$silent" clock read >"$work/dropped" 2>&1; then
    fail "an unanswered attempt succeeded"
fi
elapsed=$((($(date +%s%N) - started) / 1000000))
grep -qx 'Erro de Socket. Código: 10060' "$work/dropped" || fail "unanswered: $(cat "$work/dropped")"
# Not before the limit, and by itself (the system alone would try for about two minutes).
[ "$elapsed" -ge 5000 ] && [ "$elapsed" -lt 60000 ] || fail "unanswered: gave up after $elapsed ms"
echo "refused: 10061; unanswered: 10060 after $elapsed ms (Wine's start included)"

echo "-- brevast.exe --demo on a virtual display"
# Wine's desktop process of the runs before has no display: a new one comes with the next
# program.
"$wineserver" -k
"$wineserver" -w
start_background Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp
export DISPLAY=:$number
# Every program in Wine's own desktop, so that Wine draws the window's frame and title bar.
"$wine" reg.exe add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
"$wine" reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x900 /f >/dev/null
# From the folder alone: its own DLLs and plugins.
env -u WINEPATH -u QT_PLUGIN_PATH "$wine" "$folder/brevast.exe" --demo >/dev/null 2>&1 &
background+=("$!")
"$wine" "$bin/window_snapshot.exe" "Exemplo Tervane IP - v1" \
    "$(windows_path "$build_dir/windows.png")" 90 >"$work/snapshot" 2>&1 ||
    fail "brevast.exe --demo: $(cat "$work/snapshot")"
echo "window up: $(cat "$work/snapshot"); picture in $build_dir/windows.png"
"$wineserver" -k
unset DISPLAY

echo "-- window tests, offscreen"
# All but those that do not hold under Wine:
# - brevast.exe writes --version as a Windows window program does, with CR LF;
# - the sizes and captions were measured with Liberation Sans, and Wine's fonts are wider, so
#   a tool window cannot be as narrow as the size the test gives it;
# - the click under a flood is a posted Qt event, which Qt's Windows event dispatcher delivers
#   only once the socket's messages are handled (a real click is a Windows message);
# - the Escape key in the restore's progress dialog does not cancel it on the offscreen
#   platform under Wine ("Cancelar" and the title bar's close do, in the same test's cases).
excluded=WindowCommandLine.VersionIsPrintedAndTheProgramEnds
excluded+=:WindowHistory.RemembersItsSize:WindowMonitor.RemembersItsSize
excluded+=:WindowLook.EveryCaptionFitsItsPlace
excluded+=:WindowMonitorWithCentral.ABurstKeepsTheNewestLinesAndLetsAClickThrough
excluded+=:WindowBackup.CancelWaitsForTheAnswerInFlight
QT_QPA_PLATFORM=offscreen "$wine" "$bin/window_test.exe" --gtest_brief=1 \
    --gtest_filter="-$excluded" >"$work/window_test.log" 2>&1 ||
    { tail -40 "$work/window_test.log"; fail "window_test"; }
grep -E '^\[  PASSED  \]' "$work/window_test.log" | sed 's/^/window_test: /'
echo "== Windows: every check passed"
