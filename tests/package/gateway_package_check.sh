#!/usr/bin/env bash
# brevast-gateway in the unpacked Debian package: its files, its maintainer scripts, its
# example configuration (which the installed program must accept), and its systemd unit,
# verified by systemd against the unpacked root with this machine's units copied beside it.
# Usage: gateway_package_check.sh DEB ROOT VERSION (ROOT: the package unpacked by dpkg-deb -x)
set -euo pipefail
deb=$1
root=$2
version=$3
fail() {
    echo "FAIL (gateway): $*" >&2
    exit 1
}

unit=$root/lib/systemd/system/brevast-gateway.service
example=$root/etc/brevast/gateway.ini.exemplo
for file in "$root/usr/bin/brevast-gateway" "$example" "$unit" \
    "$root/usr/share/man/man1/brevast-gateway.1.gz"; do
    [ -f "$file" ] || fail "missing ${file#"$root"}"
done

depends=$(dpkg-deb -f "$deb" Depends)
for needed in adduser libmosquitto1; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb -e "$deb" "$control"
grep -qx /etc/brevast/gateway.ini.exemplo "$control/conffiles" || fail "the example is no conffile"
for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "no executable $script"
    sh -n "$control/$script" || fail "$script does not parse"
done
# Its lines joined where a backslash continues them.
sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$control/postinst" |
    grep -q 'adduser --system --group .*--home /var/lib/brevast .* brevast$' ||
    fail "postinst makes no user brevast"
! grep -qE 'systemctl (enable|start)|deb-systemd-helper enable' "$control/postinst" ||
    fail "postinst enables or starts the service"

# The unit as systemd reads it: every key known, the program where ExecStart says.
for setting in User=brevast StateDirectory=brevast ProtectSystem=strict Restart=on-failure \
    NoNewPrivileges=yes "ExecStart=/usr/bin/brevast-gateway --config /etc/brevast/gateway.ini"; do
    grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
said=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/brevast-gateway.service 2>&1) ||
    fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify said: $said"

[ "$("$root/usr/bin/brevast-gateway" --version)" = "Brevast $version" ] || fail "--version"
# The example is a configuration the program accepts as it stands.
checked=$("$root/usr/bin/brevast-gateway" --config "$example" --check) || fail "--check on the example: $checked"
grep -q '^central portaria: 192.168.0.10:9000' <<<"$checked" || fail "--check said: $checked"
man_page=$(gzip -dc "$root/usr/share/man/man1/brevast-gateway.1.gz")
grep -q "^\.TH BREVAST-GATEWAY \"1\" .*\"brevast-gateway $version\"" <<<"$man_page" || fail "man page heading"
grep -q 'password_file' <<<"$man_page" || fail "man page without the configuration"
echo "gateway in the package: ok"
