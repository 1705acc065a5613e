# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files beside it: Debian's cross compilers
# for the GNU triplet LCD_TARGET_TRIPLET, the target's libraries from the
# build machine's multiarch directories, and qemu user emulation to run the
# built programs and tests. umockdev's development files cannot be installed
# for another architecture beside the build machine's; scripts/test --arch
# unpacks them into LCD_TARGET_SYSROOT (build-<arch>/sysroot by default).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LCD_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCD_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCD_TARGET_TRIPLET})

if(NOT DEFINED LCD_TARGET_SYSROOT)
    set(LCD_TARGET_SYSROOT ${CMAKE_BINARY_DIR}/sysroot CACHE PATH
        "Directory with the target's packages that are unpacked, not installed")
endif()
# The compiler checks read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LCD_TARGET_SYSROOT)

# Libraries, headers and CMake packages only from the target's directories
# (the root's multiarch ones and the sysroot); programs (moc, uic, the
# umockdev and X helpers the tests call) from the build machine.
set(CMAKE_FIND_ROOT_PATH / ${LCD_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    "${LCD_TARGET_SYSROOT}/usr/lib/${LCD_TARGET_TRIPLET}/pkgconfig:/usr/lib/${LCD_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# The sysroot's libraries load at run time from where their installed
# packages put them (its libumockdev.so points at libumockdev0's): no run
# path and no -rpath-link into the build tree, which a checkout path with a
# comma would break, since -Wl, splits its argument at commas.
list(APPEND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${LCD_TARGET_SYSROOT}/usr/lib/${LCD_TARGET_TRIPLET})

# Test programs run under the emulator (ctest puts it in front of them).
set(CMAKE_CROSSCOMPILING_EMULATOR ${LCD_TARGET_EMULATOR})

# Packages carry the target's Debian architecture, not the build machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LCD_TARGET_DEB_ARCH})
