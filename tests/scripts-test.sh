#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every script of scripts/ kept working: each one's --help, and each that
# measures or makes something run once on a tiny input, on the tree built in
# BUILD (the one that ctest runs in). Stand-ins for dpkg-query and cmake say
# every package is there and build nothing, so the scripts run the programs
# as built; a script fails its case on a non-zero exit status or on output
# it should print and does not. The column headings of docs/benchmarks.md's
# tables of lcd1602-bench and lcd1602-soak are those that the benchmarks
# print.
#   tests/scripts-test.sh TOP BUILD
set -u
top=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
fail() {
    echo "FAIL: $what: $*"
    status=1
}

# The stand-ins, and apt-get and sudo that fail: nothing is installed.
mkdir "$tmp/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\necho "cmake $*" >>"%s/built"\n' "$tmp" >"$tmp/bin/cmake"
for tool in apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/installed"; exit 1\n' "$tool" "$tmp" >"$tmp/bin/$tool"
done
chmod +x "$tmp/bin"/*

# run_script SCRIPT ARGUMENT...: runs it on the built tree, its standard
# output in $tmp/out and its standard error in $tmp/err; true when it ended
# with status 0 (and says otherwise).
run_script() {
    local script=$1 rc
    shift
    what="scripts/$script $*"
    rm -f "$tmp/built" "$tmp/installed"
    PATH="$tmp/bin:$PATH" BUILD_DIR="$build" JOBS=2 timeout 600 "$top/scripts/$script" "$@" >"$tmp/out" 2>"$tmp/err"
    rc=$?
    [ ! -e "$tmp/installed" ] || fail "tried to install: $(cat "$tmp/installed")"
    if [ $rc -ne 0 ]; then
        fail "exit status $rc; standard error: $(tail -20 "$tmp/err")"
        return 1
    fi
}

# printed TEXT...: each TEXT is a line (or the start of one) of the output.
printed() {
    local text
    for text in "$@"; do
        grep -qF -- "$text" "$tmp/out" || fail "printed no '$text'; standard output: $(head -40 "$tmp/out")"
    done
}

# headings SECTION PREFIX...: the lines that begin with each PREFIX, in
# order, are the same in the output and in the blocks of docs/benchmarks.md's
# section whose heading is SECTION.
headings() {
    local section=$1 prefix doc out
    shift
    for prefix in "$@"; do
        doc=$(awk -v s="## $section" '/^## / { on = ($0 == s) } /^```/ { block = !block; next } on && block' \
            "$top/docs/benchmarks.md" | grep -e "^$prefix")
        out=$(grep -e "^$prefix" "$tmp/out")
        [ -n "$doc" ] || fail "docs/benchmarks.md's \"$section\" has no line beginning '$prefix'"
        [ "$doc" = "$out" ] || fail "the lines beginning '$prefix': docs/benchmarks.md has
$doc
and the benchmark prints
$out"
    done
}

# Each script's usage, with nothing installed or built.
for path in "$top"/scripts/*; do
    script=$(basename "$path")
    case $script in
    common.sh | cross.sh | packages | packages-cross) continue ;;   # sourced or read by the others
    esac
    [ -x "$path" ] || { what="scripts/$script"; fail "is not executable"; continue; }
    run_script "$script" --help || continue
    head -1 "$tmp/out" | grep -q "^Usage: scripts/$script\b" || fail "first line: $(head -1 "$tmp/out")"
    printed "-h, --help"
    [ ! -e "$tmp/built" ] || fail "built: $(cat "$tmp/built")"
done

# The benchmarks, each on a tiny input.
if run_script bench --runs 1; then
    printed "lcd1602-bench: 1 timed runs per case" "window 2 x 40 (keystroke)" "start-up bring-up" "4 MB" \
        "1 MB in lines of 64" "5000 "
    headings "Time per keystroke" "case " "text " "stated "
fi
if run_script busbench --calls 20 --bus-speeds 400000; then
    printed "20 calls of each kind" "write() " "I2C_RDWR "
fi
if run_script soak --refreshes 100 --bus-speed 0; then
    printed "time per refresh, last 100 against first 100: "
    grep -qE '^ +100 +[0-9.]+ +[0-9]+ +[0-9.]+$' "$tmp/out" || fail "no row for refresh 100: $(cat "$tmp/out")"
    headings "Soak: the virtual display over a long session" "  refresh "
fi

# The start-up under valgrind, one case of it.
if run_script memcheck exitStatusIsTheEventLoopsResult; then
    printed "PASS   : tst_Startup::exitStatusIsTheEventLoopsResult()" "Totals: 3 passed, 0 failed"
fi

# The README's pictures, into a directory of the test's own.
if run_script screenshots --output "$tmp/pictures"; then
    for picture in selection-dialog typing-window virtual-with-typing; do
        file=$tmp/pictures/$picture.png
        [ "$(head -c 8 "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
            fail "no picture $picture.png"
    done
fi

[ $status -eq 0 ] && echo "every script of scripts/: its usage, and the benchmarks, memcheck and screenshots on a tiny input"
exit $status
