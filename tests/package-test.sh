#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a build tree, lists their files and checks
# that each holds its programs (lcd1602-typing and lcd1602-check in one,
# lcd1602-virtual in the other), manual pages, desktop entry, copyright and
# changelog, names the runtime libraries it needs (only the virtual display
# needs umockdev), that the virtual display's preload library is there for
# the same machine and found where it was installed, and that each package
# carries its version in its manual page,
# changelog and AppStream release. Then lintian (no error, no warning),
# desktop-file-validate (no output), appstreamcli (valid) and mandoc (no
# warning) check what the packages install. A checker that is not installed
# is named and skipped; the test then ends as skipped (77) unless something
# failed.
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
status=0
skipped=0
fail() {
    echo "FAIL: $*"
    status=1
}
check() {
    local deb=$1 path=$2
    if ! dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "./$path"; then
        fail "$(basename "$deb") lacks $path"
    fi
}
depends() {
    local deb=$1 want=$2 field
    field=$(dpkg-deb -f "$deb" Depends)
    if ! grep -q "$want" <<<"$field"; then
        fail "$(basename "$deb") Depends ($field) lacks $want"
    fi
}
# have TOOL PACKAGE WHAT: whether TOOL is installed; if not, says what is
# left unchecked.
have() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "SKIP: $1 is not installed (Debian package $2): $3"
    skipped=1
    return 1
}

typing=$(ls "$out"/lcd1602-typing_*.deb)
virtual=$(ls "$out"/lcd1602-virtual_*.deb)
for deb in "$typing" "$virtual"; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Section Priority Depends Recommends Description
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
done

metainfo=$(dpkg-deb -c "$typing" | awk '{print $6}' | grep '^\./usr/share/metainfo/.*\.metainfo\.xml$' || true)
[ -n "$metainfo" ] || fail "lcd1602-typing lacks usr/share/metainfo/*.metainfo.xml"
check "$typing" usr/bin/lcd1602-typing
check "$typing" usr/share/applications/lcd1602-typing.desktop
check "$typing" usr/share/icons/hicolor/scalable/apps/lcd1602-typing.svg
check "$typing" usr/share/man/man1/lcd1602-typing.1.gz
check "$typing" usr/bin/lcd1602-check
check "$typing" usr/share/man/man1/lcd1602-check.1.gz
check "$typing" usr/share/doc/lcd1602-typing/copyright
check "$typing" usr/share/doc/lcd1602-typing/changelog.gz
depends "$typing" libqt5widgets5
depends "$typing" libi2c0
if dpkg-deb -f "$typing" Depends | grep -q umockdev; then
    fail "lcd1602-typing depends on umockdev"
fi

check "$virtual" usr/bin/lcd1602-virtual
check "$virtual" usr/share/applications/lcd1602-virtual.desktop
check "$virtual" usr/share/man/man1/lcd1602-virtual.1.gz
check "$virtual" usr/share/doc/lcd1602-virtual/copyright
check "$virtual" usr/share/doc/lcd1602-virtual/changelog.gz
depends "$virtual" libumockdev0
depends "$virtual" umockdev
preload=$(dpkg-deb -c "$virtual" | awk '{print $6}' | grep '/lcd1602-virtual/lcd1602-virtual-preload\.so$' || true)
[ -n "$preload" ] || fail "lcd1602-virtual lacks its preload library LIBDIR/lcd1602-virtual/lcd1602-virtual-preload.so"

if [ "$(dpkg-deb -f "$typing" Description | head -1)" = "$(dpkg-deb -f "$virtual" Description | head -1)" ]; then
    fail "both packages have the same summary"
fi

# What the packages install, unpacked side by side.
root=$out/root
for deb in "$typing" "$virtual"; do
    dpkg-deb -x "$deb" "$root"
done

# The preload library goes into the programs that lcd1602-virtual runs: a
# shared object for the same machine, not executable, and the one that the
# installed lcd1602-virtual gives them (where it runs on this machine).
machine() {
    readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}
if [ -n "$preload" ]; then
    library=$(realpath "$root/$preload")
    program=$root/usr/bin/lcd1602-virtual
    [ "$(machine "$library")" = "$(machine "$program")" ] ||
        fail "$preload is for $(machine "$library"), lcd1602-virtual for $(machine "$program")"
    [ ! -x "$library" ] || fail "$preload is executable"
    if "$program" --version >/dev/null 2>&1; then
        first=$("$program" --headless -- sh -c 'echo "${LD_PRELOAD%%:*}"')
        [ "$first" = "$library" ] || fail "the installed lcd1602-virtual gives its program $first, not $library"
    fi
fi

# The version of the packages in the manual pages' .TH line, the top entry
# of each changelog and the AppStream release.
version=$(dpkg-deb -f "$typing" Version)
for page in lcd1602-typing lcd1602-virtual; do
    th=$(zcat "$root/usr/share/man/man1/$page.1.gz" | grep '^\.TH ' || true)
    grep -q "\"lcd1602-typing $version\"" <<<"$th" || fail "$page.1: .TH line ($th) lacks \"lcd1602-typing $version\""
    entry=$(zcat "$root/usr/share/doc/$page/changelog.gz" | head -1)
    grep -q "^lcd1602-typing ($version) " <<<"$entry" || fail "$page changelog: top entry ($entry) is not $version"
done
th=$(zcat "$root/usr/share/man/man1/lcd1602-check.1.gz" | grep '^\.TH ' || true)
grep -q "\"lcd1602-typing $version\"" <<<"$th" || fail "lcd1602-check.1: .TH line ($th) lacks \"lcd1602-typing $version\""
if [ -n "$metainfo" ] && ! grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$root/$metainfo"; then
    fail "$metainfo has no release $version with an ISO date"
fi

if have lintian lintian "the packages are not linted"; then
    # Every tag down to info (-I), each explained (-i); only errors and
    # warnings fail.
    echo "== lintian --display-info --info"
    if ! lintian --display-info --info --fail-on error,warning "$typing" "$virtual" \
            2> >(grep -v 'running with root privileges' >&2); then
        fail "lintian reports an error or a warning"
    fi
fi
# The menu entry's actions: a PCF8574A backpack starts the tool on its
# range, each other module family with its --module; the installed tool
# takes each action's command line.
entry=$root/usr/share/applications/lcd1602-typing.desktop
grep -qx 'Actions=pcf8574a;mcp23008;mcp23017;aip31068;st7032;' "$entry" ||
    fail "lcd1602-typing.desktop does not offer the actions pcf8574a, mcp23008, mcp23017, aip31068 and st7032"
for name in pcf8574a mcp23008 mcp23017 aip31068 st7032; do
    action=$(sed -n "/^\[Desktop Action $name\]\$/,/^\[/p" "$entry")
    if [ "$name" = pcf8574a ]; then
        expected="lcd1602-typing --addresses 0x38-0x3f"
        grep -qx 'Name=PCF8574A backpack (0x38-0x3F)' <<<"$action" ||
            fail "the action pcf8574a is not named PCF8574A backpack (0x38-0x3F)"
    else
        expected="lcd1602-typing --module $name"
    fi
    exec_line=$(sed -n 's/^Exec=//p' <<<"$action")
    [ "$exec_line" = "$expected" ] || fail "the action $name runs '$exec_line'"
    if "$root/usr/bin/lcd1602-typing" --version >/dev/null 2>&1; then
        # shellcheck disable=SC2086
        "$root/usr/bin/lcd1602-typing" ${exec_line#lcd1602-typing } --version >/dev/null ||
            fail "the installed lcd1602-typing refuses the action's command line: $exec_line"
    fi
done
description=$(dpkg-deb -f "$typing" Description)
grep -q '0x20 to 0x27' <<<"$description" && grep -q '0x38 to 0x3F' <<<"$description" ||
    fail "lcd1602-typing's description does not name both ranges"
if [ -n "$metainfo" ]; then
    grep -q '0x20 to 0x27' "$root/$metainfo" && grep -q '0x38 to 0x3F' "$root/$metainfo" ||
        fail "$metainfo does not name both ranges"
fi

if have desktop-file-validate desktop-file-utils "the desktop entries are not validated"; then
    for entry in "$root"/usr/share/applications/*.desktop; do
        report=$(desktop-file-validate "$entry" 2>&1) || true
        [ -z "$report" ] || fail "desktop-file-validate $(basename "$entry"): $report"
    done
fi
if have appstreamcli appstream "the AppStream metainfo is not validated"; then
    # validate-tree: the metainfo as validate --no-net checks it, and its
    # launchable desktop entry found in the same tree.
    echo "== appstreamcli validate-tree --no-net"
    appstreamcli validate-tree --no-net "$root" || fail "appstreamcli finds the metainfo invalid"
fi
if have mandoc mandoc "the manual pages are not linted"; then
    for page in "$root"/usr/share/man/man1/*.gz; do
        report=$(mandoc -T lint -W warning "$page" 2>&1) || true
        [ -z "$report" ] || fail "mandoc -T lint -W warning: $report"
    done
fi

if [ $status -ne 0 ]; then
    exit 1
fi
if [ $skipped -ne 0 ]; then
    echo "packages: passed, but not every checker ran (see SKIP above)"
    exit 77
fi
echo "packages: passed"
