# SPDX-License-Identifier: MIT
# Sourced by scripts/test for --arch ARCH (after common.sh): installs what the
# cross build for arm64 or armhf needs, builds build-ARCH/ with the toolchain
# file from cmake/toolchains/, runs the whole suite under qemu user emulation
# and builds the architecture's Debian packages.

# The packages of scripts/packages-cross for $arch: "installed" or "sysroot".
cross_packages() {
    local kind=$1
    listed_packages "$top/scripts/packages-cross" | sed "s/ARCH/$arch/g" | if [ "$kind" = sysroot ]; then
        sed -n 's/^sysroot[[:space:]]\+//p'
    else
        grep -v '^sysroot[[:space:]]'
    fi
}

cross_install() {
    if [ "$(dpkg --print-architecture)" != "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the Debian architecture $arch"
        as_root dpkg --add-architecture "$arch" || exit 1
    fi
    # shellcheck disable=SC2046
    install_missing $(listed_packages) $(cross_packages installed)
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
    sed -i "s|^prefix=.*|prefix=$sysroot/usr|" "$libdir/pkgconfig/umockdev-1.0.pc"
    echo "${names[*]}" >"$sysroot/.packages"
}

# The machine an ELF file is for, as readelf names it (AArch64, ARM).
elf_machine() {
    readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}

# Runs a command in a PID namespace of its own. A test under emulation that
# signals pid -1 (QProcess under qemu, see tests/nopidfd.c) then reaches
# only the processes of that namespace, never the rest of the machine.
in_own_pid_namespace() {
    if [ "$(id -u)" -eq 0 ]; then
        unshare --pid --fork --mount-proc "$@"
    else
        unshare --user --map-current-user --pid --fork --mount-proc "$@"
    fi
}

cross_test() {
    arch=$1
    case "$arch" in
        arm64) triplet=aarch64-linux-gnu ;;
        armhf) triplet=arm-linux-gnueabihf ;;
        *)
            echo "scripts/test: --arch takes arm64 or armhf" >&2
            return 2
            ;;
    esac
    local dir start
    dir=$(dirname "$build_dir")/build-$arch
    start=$SECONDS

    cross_install
    cross_sysroot "$dir/sysroot"
    local installed=$((SECONDS - start))

    build_tree "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" \
        -DLCD_TARGET_SYSROOT="$dir/sysroot"
    local built=$((SECONDS - start))

    # The tests' temporary files go to the build tree's disk, not to a
    # tmpfs: 32-bit directory listings must cope with the 64-bit entry
    # offsets of an ordinary file system such as ext4.
    local tmp=$dir/tmp
    rm -rf "$tmp" && mkdir -p "$tmp" || exit 1
    echo "Tests under qemu user emulation; temporary files in $tmp ($(stat -f -c %T "$tmp"))"
    (cd "$dir" && in_own_pid_namespace env TMPDIR="$tmp" ctest --output-on-failure -j"$(nproc)")
    local tests=$?
    # Why the skipped tests skipped (ctest shows only failures' output).
    grep -h "^SKIP   :" "$dir/Testing/Temporary/LastTest.log" 2>/dev/null
    local tested=$((SECONDS - start))

    # Each package says it is for $arch and holds programs for the machine
    # that the build's own programs are for.
    local packages=0 deb files program machine
    machine=$(elf_machine "$dir/lcd1602-typing")
    (cd "$dir" && cpack -G DEB) || packages=1
    for deb in "$dir"/*.deb; do
        echo "$(basename "$deb"): Architecture $(dpkg-deb -f "$deb" Architecture)"
        if [ "$(dpkg-deb -f "$deb" Architecture)" != "$arch" ]; then
            echo "FAIL: $(basename "$deb") is not labelled $arch"
            packages=1
        fi
        files=$(mktemp -d) || exit 1
        dpkg-deb -x "$deb" "$files"
        for program in "$files"/usr/bin/*; do
            if [ "$(elf_machine "$program")" != "$machine" ]; then
                echo "FAIL: $(basename "$deb") holds ${program#"$files"} for $(elf_machine "$program"), not $machine"
                packages=1
            fi
        done
        rm -rf "$files"
    done

    echo "Cross build for $arch in $dir ($machine): tests under emulation $(verdict $tests), packages $(verdict $packages);" \
         "install ${installed} s, build $((built - installed)) s, tests $((tested - built)) s," \
         "packages $((SECONDS - tested)) s"
    [ "$tests" -eq 0 ] && [ "$packages" -eq 0 ]
}
