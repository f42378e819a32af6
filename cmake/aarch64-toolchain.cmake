# Cross build for 64-bit Raspberry Pi OS: 64-bit ARM Linux (aarch64) with
# Debian's aarch64-linux-gnu GCC, against Debian's arm64 libraries
# (multiarch: libpng-dev:arm64, libgif-dev:arm64, libgtest-dev:arm64,
# libmicrohttpd-dev:arm64, libcpp-httplib-dev:arm64, libstdc++6:arm64;
# tools/arm64-test installs them):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake
#
# Debian builds its arm64 port for ARMv8-A, the CPU of every Pi that runs a
# 64-bit system (Pi 3, 4, 5 and Zero 2), so the programs run on all of them;
# the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# Multiarch keeps the arm64 libraries beside the host's, in /usr/lib/<triplet>,
# and shares /usr/include between them; the cross toolchain's own C and C++
# libraries live under /usr/<triplet> (see armhf-toolchain.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /)
# pkg-config reads the arm64 libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
# The programs run with the multiarch loader and libraries in the root, as
# on the Pi.
find_program(VEXO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_QEMU_AARCH64} -L /)

# Programs (python3 for the font generator) always come from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: a user's own prefix (CMAKE_PREFIX_PATH) may lie outside the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
