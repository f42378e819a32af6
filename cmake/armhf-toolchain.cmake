# Cross build for the kit's hard-float ABI: 32-bit ARM Linux, ARM state,
# our code for ARMv6 with VFPv2, hard-float, with Debian's
# arm-linux-gnueabihf GCC. Two ways, which give programs for different Pis:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# links against Debian's armhf libraries (multiarch: libpng-dev:armhf,
# libgtest-dev:armhf, libstdc++6:armhf; tools/cross-test installs them).
# Debian builds its armhf port, start-up objects and libgcc included, for
# ARMv7 with Thumb-2, and they are linked into every program and library:
# these programs run on a Pi 2, 3, 4, 5 or Zero 2, not on a Pi 1, Zero or
# Zero W. The test Arch.LinkedOutputsNeedArmv7WithDebiansArmhfStartupCode
# says so.
#
#   cmake -S . -B build-pi -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
#     -DCMAKE_SYSROOT=<copy of a Raspberry Pi OS root>
#
# links against Raspberry Pi OS's own libraries and GCC runtime, built for
# ARMv6: the programs run on every Pi, and Arch.EveryLinkedOutputRunsOnArmv6
# demands it. The copy needs /usr/include, /usr/lib and /lib of a 32-bit
# Raspberry Pi OS with g++, libpng-dev, libgif-dev, libgtest-dev, libcpp-httplib-dev and
# nlohmann-json3-dev installed (see the
# README, "Building for the kit's Raspberry Pi").
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triplet arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# Debian's armhf compiler defaults to ARMv7 and Thumb-2; the kit's CPU is an
# ARM1176 (ARMv6, VFPv2), so every file we compile asks for that explicitly.
set(CMAKE_C_FLAGS_INIT "-marm -march=armv6+fp -mfpu=vfp -mfloat-abi=hard")

find_program(VEXO_QEMU_ARM qemu-arm REQUIRED)
if(CMAKE_SYSROOT)
  # The cross compiler takes the C library's start-up objects (crt1.o,
  # crti.o), its own (crtbegin*.o) and libgcc from its own folders, built
  # for ARMv7, before any in the root; -B makes it take the Pi's instead.
  file(GLOB pi_gcc_runtime "${CMAKE_SYSROOT}/usr/lib/gcc/${triplet}/*/crtbeginS.o")
  if(NOT pi_gcc_runtime)
    message(FATAL_ERROR "${CMAKE_SYSROOT} has no usr/lib/gcc/${triplet}/<version>/crtbeginS.o: "
      "install g++ on the Pi, then copy its /usr/lib again")
  endif()
  list(GET pi_gcc_runtime -1 pi_gcc_runtime)
  get_filename_component(pi_gcc_runtime "${pi_gcc_runtime}" DIRECTORY)
  string(APPEND CMAKE_C_FLAGS_INIT " -B${pi_gcc_runtime} -B${CMAKE_SYSROOT}/usr/lib/${triplet}/")
  set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
  # pkg-config (cpp-httplib) reads the root's .pc files only, and puts the
  # root before the paths they give.
  set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/${triplet}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
  # Everything runs on qemu-arm's model of the kit's own CPU, with the
  # Pi's loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_QEMU_ARM} -cpu arm1176 -L ${CMAKE_SYSROOT})
else()
  # Multiarch keeps the armhf libraries beside the host's, in
  # /usr/lib/<triplet>, and shares /usr/include between them, so the root is
  # the whole file system and the triplet above is what keeps the host's
  # libraries out of the link. The cross toolchain's own C and C++ libraries
  # live under /usr/<triplet>.
  set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /)
  # pkg-config (cpp-httplib) reads the armhf libraries' .pc files only.
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
  # The programs run with the multiarch loader and libraries in the root, as
  # on the Pi; not with the cross toolchain's copies under /usr/<triplet>,
  # which can be another Debian revision of the C library than the
  # multiarch one, and a loader of one revision with a C library of another
  # crashes (in the child of every fork, for one). qemu-arm's default CPU
  # is newer than ARMv7, as these libraries need.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_QEMU_ARM} -L /)
endif()
# -Wno-psabi: GCC notes that GCC 7.1 changed how some C++ types are passed;
# everything here is built by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -Wno-psabi")

# Programs (python3 for the font generator) always come from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: a user's own prefix (CMAKE_PREFIX_PATH) may lie outside the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
