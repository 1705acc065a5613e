# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM with hardware floating point: Debian armhf,
# Raspberry Pi OS (32-bit).
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LCD_TARGET_TRIPLET arm-linux-gnueabihf)
set(LCD_TARGET_DEB_ARCH armhf)
set(LCD_TARGET_EMULATOR /usr/bin/qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
