#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run --help and -h: the script's own usage on standard output and
# exit status 0, with nothing installed or built: apt-get, sudo, dpkg-query
# and cmake are stand-ins that note any call, and the build directory must
# not appear.
set -u
top=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
for tool in apt-get sudo dpkg-query cmake; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$tmp" >"$tmp/bin/$tool"
    chmod +x "$tmp/bin/$tool"
done

status=0
fail() {
    echo "FAIL: scripts/run $option: $*"
    status=1
}
for option in --help -h; do
    out=$(PATH="$tmp/bin:$PATH" BUILD_DIR="$tmp/build" "$top/scripts/run" "$option" 2>"$tmp/err")
    rc=$?
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(head -1 <<<"$out")" = "Usage: scripts/run [--virtual] [ARGUMENT]..." ] || fail "first line: $(head -1 <<<"$out")"
    for text in "  --virtual " "  -h, --help " "Further arguments go to the virtual display" "lcd1602-virtual --help"; do
        grep -qF -- "$text" <<<"$out" || fail "usage lacks '$text'"
    done
    [ ! -s "$tmp/err" ] || fail "standard error: $(cat "$tmp/err")"
    [ ! -e "$tmp/called" ] || fail "ran $(cat "$tmp/called")"
    [ ! -e "$tmp/build" ] || fail "created the build directory"
done
[ $status -eq 0 ] && echo "scripts/run --help, -h: usage only"
exit $status
