#!/usr/bin/env bash
# default_credentials_test.sh BIN: BIN prints the program's default user and
# password from the settings file of the data folder that APPDATA names, as
# the program reads it; without one it takes the shipped file beside itself.
set -euo pipefail
bin="$1"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
fail=0
expect() {
    local what="$1" want="$2" got
    got="$(APPDATA="$data" "$bin" 2>/dev/null)"
    if [ "$got" != "$want" ]; then
        printf 'FAIL %s: got %q, want %q\n' "$what" "$got" "$want"
        fail=1
    else
        echo "ok   $what"
    fi
}
folder="$data/DORVEX Device Config"

# No settings file yet: the shipped one (edition 0) is copied in first.
expect "shipped settings" $'tavik\ntavik'
[ -f "$folder/config.xml" ] || { echo "FAIL shipped settings: config.xml not copied"; fail=1; }

# An edition with a password of its own.
cat >"$folder/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <Language><Current cursel="0"/><File name="ENU.xml"/></Language>
    <Company>4</Company>
    <Version>1.0.0</Version>
    <Protocol curpro="0"/>
</Config>
XML
expect "edition 4" $'tavik\n40718263'
exit $fail
