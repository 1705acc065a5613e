#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run and scripts/package from the user's side, with stand-ins for
# apt-get, sudo, dpkg-query and cmake that note every call:
# - --help and -h print the script's own usage on standard output with exit
#   status 0, and a bad command line or JOBS value is refused with status 2,
#   all with nothing installed or built (no call, no build directory);
# - with every package installed, scripts/run --virtual builds just the
#   three programs (the tool, the check, the virtual display), without the tests, with JOBS (or one per core) parallel jobs,
#   and hands its further arguments unchanged to the virtual display, whose
#   PATH finds the lcd1602-typing of the build directory first, and ends
#   with its status and message (a display server gone: 1).
set -u
top=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# stand_in FILE TEXT: an executable shell script FILE that runs TEXT.
stand_in() {
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod +x "$1"
}

# Stand-ins that fail: nothing may be installed or built.
mkdir "$tmp/bin"
for tool in apt-get sudo dpkg-query cmake; do
    stand_in "$tmp/bin/$tool" "echo \"$tool \$*\" >>'$tmp/called'; exit 1"
done

status=0
fail() {
    echo "FAIL: $what: $*"
    status=1
}

# check_untouched: nothing was called and no build directory appeared.
check_untouched() {
    [ ! -e "$tmp/called" ] || fail "ran $(cat "$tmp/called")"
    [ ! -e "$tmp/build" ] || fail "created the build directory"
    rm -rf "$tmp/called" "$tmp/build"
}

# usage_case SCRIPT OPTION FIRST-LINE TEXT...: the usage on standard output.
usage_case() {
    local script=$1 option=$2 first=$3 out rc text
    shift 3
    what="scripts/$script $option"
    out=$(PATH="$tmp/bin:$PATH" BUILD_DIR="$tmp/build" "$top/scripts/$script" "$option" 2>"$tmp/err")
    rc=$?
    [ $rc -eq 0 ] || fail "exit status $rc"
    [ "$(head -1 <<<"$out")" = "$first" ] || fail "first line: $(head -1 <<<"$out")"
    for text in "$@"; do
        grep -qF -- "$text" <<<"$out" || fail "usage lacks '$text'"
    done
    [ ! -s "$tmp/err" ] || fail "standard error: $(cat "$tmp/err")"
    check_untouched
}

for option in --help -h; do
    usage_case run "$option" "Usage: scripts/run [--virtual] [ARGUMENT]..." \
        "  --virtual " "  -h, --help " "Further arguments go to the virtual display" "lcd1602-virtual --help" \
        '"-- lcd1602-typing"' "JOBS=N"
    usage_case package "$option" "Usage: scripts/package [--arch arm64|armhf]" \
        "  --arch ARCH " "  -h, --help " "build-package/" "build-package-ARCH/" "JOBS=N"
done

# refused JOBS SCRIPT ARGUMENT... -- ERROR: exit status 2, ERROR on standard
# error, nothing on standard output.
refused() {
    local jobs=$1 script=$2 args=() out rc
    shift 2
    while [ "$1" != -- ]; do
        args+=("$1")
        shift
    done
    what="JOBS='$jobs' scripts/$script ${args[*]}"
    out=$(PATH="$tmp/bin:$PATH" BUILD_DIR="$tmp/build" JOBS=$jobs "$top/scripts/$script" "${args[@]}" 2>"$tmp/err")
    rc=$?
    [ $rc -eq 2 ] || fail "exit status $rc, not 2"
    grep -qF -- "$2" "$tmp/err" || fail "standard error lacks '$2': $(cat "$tmp/err")"
    [ -z "$out" ] || fail "standard output: $out"
    check_untouched
}

refused 0 run --virtual -- "JOBS takes a number of parallel jobs, 1 or more, not '0'"
refused 2x run --virtual -- "JOBS takes a number of parallel jobs, 1 or more, not '2x'"
refused -1 package -- "JOBS takes a number of parallel jobs, 1 or more, not '-1'"
refused 4 package --arch sparc -- "scripts/package: --arch takes arm64 or armhf, not 'sparc'"
refused 4 package --arch -- "scripts/package: --arch takes arm64 or armhf, not ''"
refused 4 package --arch=i386 -- "scripts/package: --arch takes arm64 or armhf, not 'i386'"
refused 4 package --virtual -- "Usage: scripts/package [--arch arm64|armhf]"
refused 4 package --arch arm64 armhf -- "Usage: scripts/package [--arch arm64|armhf]"

# Every package installed; cmake succeeds without doing anything; the
# "built" programs note how they were started.
mkdir "$tmp/installed"
stand_in "$tmp/installed/dpkg-query" "printf '%s\\n' \"\$*\" >>'$tmp/queried'; echo 'install ok installed'"
stand_in "$tmp/installed/cmake" "echo \"cmake \$*\" >>'$tmp/called'"
cp "$tmp/bin/apt-get" "$tmp/bin/sudo" "$tmp/installed/"
run_build=$tmp/run-build
mkdir "$run_build"
stand_in "$run_build/lcd1602-virtual" "printf '%s\\n' \"\$@\" >'$tmp/arguments'; command -v lcd1602-typing >'$tmp/found'"
stand_in "$run_build/lcd1602-typing" "exit 0"
arguments=(--address 0x3f -- lcd1602-typing --addresses 0x38-0x3f "two words")
run_packages=$(sed -n '/^\[run\]/,/^\[/{/^[a-z0-9]/p}' "$top/scripts/packages" | sort)

for jobs in 3 ""; do
    what="JOBS='$jobs' scripts/run --virtual ${arguments[*]}"
    rm -f "$tmp/called" "$tmp/queried" "$tmp/arguments" "$tmp/found"
    out=$(DISPLAY=:0 PATH="$tmp/installed:$PATH" BUILD_DIR="$run_build" JOBS=$jobs "$top/scripts/run" --virtual "${arguments[@]}" 2>"$tmp/err")
    rc=$?
    [ $rc -eq 0 ] || fail "exit status $rc; standard error: $(cat "$tmp/err")"
    [ "$out" = "Starting lcd1602-typing on the virtual display (lcd1602-virtual): no real I2C adapter is used." ] ||
        fail "standard output: $out"
    expected="cmake -S $top -B $run_build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build $run_build -j${jobs:-$(nproc)} --target lcd1602-typing lcd1602-check lcd1602-virtual"
    [ "$(cat "$tmp/called" 2>/dev/null)" = "$expected" ] || fail "ran $(cat "$tmp/called" 2>/dev/null), not $expected"
    queried=$(sed 's/.* //' "$tmp/queried" 2>/dev/null | sort)
    [ "$queried" = "$run_packages" ] || fail "asked for the packages $(tr '\n' ' ' <<<"$queried"), not those of [run]: $(tr '\n' ' ' <<<"$run_packages")"
    [ "$(cat "$tmp/arguments" 2>/dev/null)" = "$(printf '%s\n' "${arguments[@]}")" ] ||
        fail "the virtual display got $(sed "s/.*/'&'/" "$tmp/arguments" 2>/dev/null | tr '\n' ' ')"
    [ "$(cat "$tmp/found" 2>/dev/null)" = "$run_build/lcd1602-typing" ] ||
        fail "lcd1602-typing on the virtual display's PATH is $(cat "$tmp/found" 2>/dev/null)"
done

# A virtual display that cannot reach the display server named: scripts/run
# ends with its status and its line.
what="scripts/run --virtual with a display server gone"
gone="lcd1602-virtual: cannot reach the X server that DISPLAY names, ':259' (No such file or directory)"
stand_in "$run_build/lcd1602-virtual" "echo \"$gone\" >&2; exit 1"
DISPLAY=:259 PATH="$tmp/installed:$PATH" BUILD_DIR="$run_build" "$top/scripts/run" --virtual >/dev/null 2>"$tmp/err"
rc=$?
[ $rc -eq 1 ] || fail "exit status $rc, not 1"
[ "$(cat "$tmp/err")" = "$gone" ] || fail "standard error: $(cat "$tmp/err")"

[ $status -eq 0 ] && echo "scripts/run and scripts/package: usage, refusals, the lean build and its arguments as expected"
exit $status
