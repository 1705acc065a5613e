# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the scripts: install what is missing, build, make the Debian
# packages. Sourced, not run.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$top/build}

# Parallel jobs of a build or a test run: JOBS, by default one per core.
jobs=${JOBS:-$(nproc)}
case $jobs in
'' | *[!0-9]* | 0*)
    echo "JOBS takes a number of parallel jobs, 1 or more, not '$jobs'" >&2
    exit 2
    ;;
esac

# listed_packages FILE [SECTION]...: the packages named in FILE, one a line
# under section headings such as "[run]"; those of the given sections, or
# all of them. Fails on a section that FILE does not have.
listed_packages() {
    local file=$1
    shift
    awk -v wanted="$*" -v file="$file" '
        BEGIN { n = split(wanted, names, " "); for (i = 1; i <= n; i++) want[names[i]] = 1 }
        /^[[:space:]]*(#|$)/ { next }
        /^\[/ { section = $0; gsub(/[][[:space:]]/, "", section); seen[section] = 1; next }
        n == 0 || (section in want) { print $1 }
        END {
            for (s in want) if (!(s in seen)) { print "no section [" s "] in " file > "/dev/stderr"; status = 1 }
            exit status
        }' "$file"
}

missing_packages() {
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
    done
}

# Installs those of the given packages that are missing.
install_missing() {
    local missing
    missing=$(missing_packages "$@" | tr '\n' ' ')
    [ -z "${missing// /}" ] && return 0
    echo "Installing: $missing"
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "These Debian packages are missing; install them as root:" >&2
        echo "  apt-get update && apt-get install -y $missing" >&2
        exit 1
    fi
    as_root apt-get update -q || exit 1
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing || exit 1
}

# Installs the missing packages of the given sections of scripts/packages
# (run, package, test), by default of all of them.
# shellcheck disable=SC2120
install_listed() {
    local packages
    packages=$(listed_packages "$top/scripts/packages" "$@") || exit 1
    # shellcheck disable=SC2086
    install_missing $packages
}

# Runs a command as root: directly when this is root, otherwise with sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Run as root first: $*" >&2
        exit 1
    fi
}

# Runs a built program in this shell's place on the simulated bus, as ctest
# runs the tests: under umockdev's preload library with the virtual
# display's own ahead of it, which the simulator asks for and which keeps
# every i2c-dev node outside the testbed unopened. The preload goes in by
# name, found in $build_dir (LD_PRELOAD splits a path at a blank).
exec_on_simulated_bus() {
    LD_LIBRARY_PATH="$build_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        LD_PRELOAD=lcd1602-virtual-preload.so:libumockdev-preload.so.0 exec "$@"
}

# "passed" for a status of 0, "FAILED" for any other.
verdict() {
    if [ "$1" -eq 0 ]; then echo passed; else echo FAILED; fi
}

# Configures the tree in directory $1; the other arguments go to cmake (a
# later -DCMAKE_BUILD_TYPE wins over the default).
configure_tree() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || exit 1
}

# Builds the given targets of the configured tree in directory $1, or all.
compile_tree() {
    local dir=$1
    shift
    if [ $# -eq 0 ]; then
        cmake --build "$dir" -j"$jobs" || exit 1
    else
        cmake --build "$dir" -j"$jobs" --target "$@" || exit 1
    fi
}

# Configures and builds all of the tree in directory $1; the other
# arguments go to cmake.
build_tree() {
    configure_tree "$@"
    compile_tree "$1"
}

# Configures and builds $build_dir with the tests.
build() {
    build_tree "$build_dir" -DBUILD_TESTING=ON
}

# The sanitized build beside $build_dir, with the tests.
asan_dir=${ASAN_BUILD_DIR:-$(dirname "$build_dir")/build-asan}

# Configures and builds $asan_dir with AddressSanitizer and
# UndefinedBehaviorSanitizer.
build_sanitized() {
    build_tree "$asan_dir" -DBUILD_TESTING=ON -DLCD_SANITIZE=ON
}

# Exports what the tests of the sanitized build run with. The tests'
# preload libraries come ahead of the ASan runtime in LD_PRELOAD, which
# ASan's start-up check would refuse. GLib's slice allocator would hide
# leaked GObjects from LeakSanitizer. The list of suppressions used would
# end up in the standard error that some tests compare. Qt's xcb platform
# (tst_endtoend's program on Xvfb) would load Mesa's GLX driver, whose own
# allocations cannot be named in a suppression because the driver is
# unloaded before the leak check; the windows are drawn without OpenGL
# anyway. Programs that tests start inherit all this.
sanitizer_environment() {
    export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
    export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export G_SLICE=always-malloc
    export QT_XCB_GL_INTEGRATION=none
}

# The machine an ELF file is for, as readelf names it (X86-64, AArch64, ARM).
elf_machine() {
    readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}

# make_packages DIR ARCH: builds the Debian packages of the built tree in
# DIR and checks that each says it is for the Debian architecture ARCH and
# holds programs for the machine that the build's own programs are for.
make_packages() {
    local dir=$1 arch=$2 status=0 deb debs files program machine
    machine=$(elf_machine "$dir/lcd1602-typing")
    rm -f "$dir"/*.deb
    (cd "$dir" && cpack -G DEB) || status=1
    debs=("$dir"/*.deb)
    if [ ! -e "${debs[0]}" ]; then
        echo "FAIL: no package in $dir"
        return 1
    fi
    for deb in "${debs[@]}"; do
        echo "$(basename "$deb"): Architecture $(dpkg-deb -f "$deb" Architecture)"
        if [ "$(dpkg-deb -f "$deb" Architecture)" != "$arch" ]; then
            echo "FAIL: $(basename "$deb") is not labelled $arch"
            status=1
        fi
        files=$(mktemp -d) || exit 1
        dpkg-deb -x "$deb" "$files"
        for program in "$files"/usr/bin/*; do
            if [ "$(elf_machine "$program")" != "$machine" ]; then
                echo "FAIL: $(basename "$deb") holds ${program#"$files"} for $(elf_machine "$program"), not $machine"
                status=1
            fi
        done
        rm -rf "$files"
    done
    return $status
}
