#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a build tree, lists their files and checks
# that each holds its programs, manual pages and desktop entry and names the
# runtime libraries it needs; only the virtual display needs umockdev.
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
status=0
check() {
    local deb=$1 path=$2
    if ! dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "./$path"; then
        echo "FAIL: $(basename "$deb") lacks $path"
        status=1
    fi
}
depends() {
    local deb=$1 want=$2 field
    field=$(dpkg-deb -f "$deb" Depends)
    if ! grep -q "$want" <<<"$field"; then
        echo "FAIL: $(basename "$deb") Depends ($field) lacks $want"
        status=1
    fi
}

typing=$(ls "$out"/lcd1602-typing_*.deb)
virtual=$(ls "$out"/lcd1602-virtual_*.deb)
for deb in "$typing" "$virtual"; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Depends Recommends
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
done

check "$typing" usr/bin/lcd1602-typing
check "$typing" usr/share/applications/lcd1602-typing.desktop
check "$typing" usr/share/icons/hicolor/scalable/apps/lcd1602-typing.svg
check "$typing" usr/share/man/man1/lcd1602-typing.1
depends "$typing" libqt5widgets5
depends "$typing" libi2c0
if dpkg-deb -f "$typing" Depends | grep -q umockdev; then
    echo "FAIL: lcd1602-typing depends on umockdev"
    status=1
fi

check "$virtual" usr/bin/lcd1602-virtual
check "$virtual" usr/share/man/man1/lcd1602-virtual.1
depends "$virtual" libumockdev0
depends "$virtual" umockdev

[ $status -eq 0 ] && echo "packages: 2 passed, 0 failed"
exit $status
