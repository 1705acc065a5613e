# SPDX-License-Identifier: MIT
# Shared by the scripts: install what is missing, then build.
# Sourced, not run.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$top/build}

# The packages named in a list file (default: scripts/packages).
listed_packages() {
    grep -v -e '^#' -e '^[[:space:]]*$' "${1:-$top/scripts/packages}"
}

missing_packages() {
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
    done
}

# Installs those of the given packages that are missing (default: the ones
# in scripts/packages).
install_missing() {
    local missing
    # shellcheck disable=SC2046
    [ $# -eq 0 ] && set -- $(listed_packages)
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

# "passed" for a status of 0, "FAILED" for any other.
verdict() {
    if [ "$1" -eq 0 ]; then echo passed; else echo FAILED; fi
}

# Configures and builds the tree in directory $1; the other arguments go to
# cmake (a later -DCMAKE_BUILD_TYPE wins over the default).
build_tree() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || exit 1
    cmake --build "$dir" -j"$(nproc)" || exit 1
}

# Configures and builds $build_dir.
build() {
    build_tree "$build_dir" "$@"
}
