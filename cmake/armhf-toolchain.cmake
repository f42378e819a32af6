# Cross build for the kit's Raspberry Pi: 32-bit ARM Linux, ARM state,
# ARMv6 with VFPv2, hard-float, with Debian's arm-linux-gnueabihf GCC.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# The armhf libraries come from Debian multiarch (libpng-dev:armhf,
# libgtest-dev:armhf, libstdc++6:armhf); the programs and tests run under
# qemu-arm. tools/cross-test installs all of it, builds and runs the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triplet arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# Debian's armhf compiler defaults to ARMv7 and Thumb-2; the kit's CPU is an
# ARM1176 (ARMv6, VFPv2), so every file we compile asks for that explicitly.
set(CMAKE_C_FLAGS_INIT "-marm -march=armv6+fp -mfpu=vfp -mfloat-abi=hard")
# -Wno-psabi: GCC notes that GCC 7.1 changed how some C++ types are passed;
# everything here is built by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -Wno-psabi")

# Multiarch keeps the armhf libraries beside the host's, in /usr/lib/<triplet>,
# and shares /usr/include between them, so the root is the whole file system
# and the triplet above is what keeps the host's libraries out of the link.
# The cross toolchain's own C and C++ libraries live under /usr/<triplet>.
# Programs (python3 for the font generator) always come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, test discovery and the process tests start target programs through
# this (Debian's qemu-user). The programs run with the multiarch loader and
# libraries in the root, as on the Pi; not with the cross toolchain's copies
# under /usr/<triplet>, which can be another Debian revision of the C
# library than the multiarch one, and a loader of one revision with a C
# library of another crashes (in the child of every fork, for one).
find_program(VEXO_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_QEMU_ARM} -L /)

# pkg-config (cpp-httplib) reads the armhf libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
