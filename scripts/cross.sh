# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154
# Sourced by scripts/test and scripts/package for --arch ARCH (after
# common.sh): the cross build for arm64 or armhf. Installs what it needs,
# builds with the toolchain file from cmake/toolchains/ and builds the
# architecture's Debian packages; scripts/test builds build-ARCH/ with the
# tests and runs the whole suite under qemu user emulation first. The
# variables top, build_dir and jobs come from common.sh.

# cross_target ARCH: the architecture to build for, arm64 or armhf, and
# its GNU triplet.
cross_target() {
    arch=$1
    case "$arch" in
        arm64) triplet=aarch64-linux-gnu ;;
        armhf) triplet=arm-linux-gnueabihf ;;
        *)
            echo "scripts/${0##*/}: --arch takes arm64 or armhf, not '$arch'" >&2
            return 2
            ;;
    esac
}

# The packages of the given sections of scripts/packages-cross for $arch.
cross_packages() {
    local packages
    packages=$(listed_packages "$top/scripts/packages-cross" "$@") || exit 1
    echo "${packages//ARCH/$arch}"
}

# cross_install package|test: the Debian architecture $arch and what a
# cross build of the Debian packages needs, or that and what the suite
# under emulation needs; from scripts/packages-cross, and from
# scripts/packages what the build machine needs beside it.
cross_install() {
    local native=(run package) cross=(package) native_list cross_list
    if [ "$1" = test ]; then
        native+=(test)
        cross+=(test)
    fi
    if [ "$(dpkg --print-architecture)" != "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the Debian architecture $arch"
        as_root dpkg --add-architecture "$arch" || exit 1
    fi
    native_list=$(listed_packages "$top/scripts/packages" "${native[@]}") || exit 1
    cross_list=$(cross_packages "${cross[@]}") || exit 1
    # shellcheck disable=SC2086
    install_missing $native_list $cross_list
}

# umockdev's headers, pkg-config file and preload library for the target,
# unpacked at the version of the installed libumockdev0:$arch. The unpacked
# libumockdev.so points into the package itself; the library lives in the
# installed libumockdev0.
cross_sysroot() {
    local sysroot=$1 version pkg names=() libdir
    version=$(dpkg-query -W -f='${Version}' "libumockdev0:$arch") || exit 1
    for pkg in $(cross_packages sysroot); do
        names+=("$pkg=$version")
    done
    if [ "$(cat "$sysroot/.packages" 2>/dev/null)" = "${names[*]}" ]; then
        return 0
    fi
    echo "Unpacking into $sysroot: ${names[*]}"
    local debs
    debs=$(mktemp -d) || exit 1
    # apt's download sandbox user cannot write into a private directory.
    if ! (cd "$debs" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "${names[@]}"); then
        as_root apt-get update -q || exit 1
        (cd "$debs" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "${names[@]}") || exit 1
    fi
    rm -rf "$sysroot"
    mkdir -p "$sysroot" || exit 1
    for pkg in "$debs"/*.deb; do
        dpkg-deb -x "$pkg" "$sysroot" || exit 1
    done
    rm -rf "$debs"
    libdir=$sysroot/usr/lib/$triplet
    ln -sfn "/usr/lib/$triplet/libumockdev.so.0" "$libdir/libumockdev.so"
    # pkg-config takes a blank or a backslash in a value escaped with a
    # backslash, and CMake reads its output so: a checkout path may hold
    # either.
    local pc=$libdir/pkgconfig/umockdev-1.0.pc
    PREFIX=$(printf '%s/usr' "$sysroot" | sed 's/[\\ ]/\\&/g') \
        awk '/^prefix=/ { print "prefix=" ENVIRON["PREFIX"]; next } { print }' "$pc" >"$pc.new" &&
        mv "$pc.new" "$pc" || exit 1
    echo "${names[*]}" >"$sysroot/.packages"
}

# Runs a command in a PID namespace of its own. A test under emulation that
# signals pid -1 (QProcess under qemu, see tests/helpers/nopidfd.c) then reaches
# only the processes of that namespace, never the rest of the machine.
in_own_pid_namespace() {
    if [ "$(id -u)" -eq 0 ]; then
        unshare --pid --fork --mount-proc "$@"
    else
        unshare --user --map-current-user --pid --fork --mount-proc "$@"
    fi
}

# cross_build_tree DIR [CMAKE_ARGUMENT]...: configures and builds DIR for
# $arch with its toolchain file and the sysroot in DIR/sysroot.
cross_build_tree() {
    local dir=$1
    shift
    build_tree "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" \
        -DLCD_TARGET_SYSROOT="$dir/sysroot" "$@"
}

# scripts/test --arch ARCH: the cross build with the tests in build-ARCH/,
# the whole suite under emulation, the Debian packages.
cross_test() {
    cross_target "$1" || return
    local dir start
    dir=$(dirname "$build_dir")/build-$arch
    start=$SECONDS

    cross_install test
    cross_sysroot "$dir/sysroot"
    local installed=$((SECONDS - start))

    cross_build_tree "$dir" -DBUILD_TESTING=ON
    local built=$((SECONDS - start))

    # The tests' temporary files go to the build tree's disk, not to a
    # tmpfs: 32-bit directory listings must cope with the 64-bit entry
    # offsets of an ordinary file system such as ext4.
    local tmp=$dir/tmp
    rm -rf "$tmp" && mkdir -p "$tmp" || exit 1
    echo "Tests under qemu user emulation; temporary files in $tmp ($(stat -f -c %T "$tmp"))"
    (cd "$dir" && in_own_pid_namespace env TMPDIR="$tmp" ctest --output-on-failure -j"$jobs")
    local tests=$?
    # Why the skipped tests skipped (ctest shows only failures' output).
    grep -h "^SKIP   :" "$dir/Testing/Temporary/LastTest.log" 2>/dev/null
    local tested=$((SECONDS - start))

    make_packages "$dir" "$arch"
    local packages=$?

    echo "Cross build for $arch in $dir ($(elf_machine "$dir/lcd1602-typing")): tests under emulation $(verdict $tests)," \
         "packages $(verdict $packages); install ${installed} s, build $((built - installed)) s," \
         "tests $((tested - built)) s, packages $((SECONDS - tested)) s"
    [ "$tests" -eq 0 ] && [ "$packages" -eq 0 ]
}

# scripts/package --arch ARCH: the cross build without the tests in DIR and
# its Debian packages.
cross_package() {
    local dir=$1
    cross_target "$2" || return
    cross_install package
    cross_sysroot "$dir/sysroot"
    cross_build_tree "$dir" -DBUILD_TESTING=OFF
    make_packages "$dir" "$arch"
}
