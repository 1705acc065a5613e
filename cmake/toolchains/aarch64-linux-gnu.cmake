# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM: Debian arm64, Raspberry Pi OS (64-bit).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LCD_TARGET_TRIPLET aarch64-linux-gnu)
set(LCD_TARGET_DEB_ARCH arm64)
set(LCD_TARGET_EMULATOR /usr/bin/qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
