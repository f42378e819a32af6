# Cross build for a true ARMv6 CPU (the ARM1176 of the Pi 1, Zero and
# Zero W) with Debian's arm-linux-gnueabi GCC and Debian's armel libraries.
#
#   tools/armv6-root build-armv6/root
#   cmake -S . -B build-armv6 -DCMAKE_TOOLCHAIN_FILE=cmake/armv6-softfp-toolchain.cmake
#
# Every linked output is then ARMv6 with Thumb-1 at most, start-up code and
# libgcc included: Debian's armel port is built for ARMv5TE, which an ARM1176
# runs. Our own code gets the kit's instruction set, VFPv2 included; only the
# float calling convention differs from the kit's hard-float (softfp passes
# floats in integer registers, so these programs are not for Raspberry Pi
# OS). tools/armv6-test builds with it and runs the whole suite under
# qemu-arm -cpu arm1176, a model of that very CPU; tools/kit-test boots the
# programs on an emulated Pi Zero.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triplet arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# The armel libraries we link and load (libpng, zlib, cpp-httplib,
# GoogleTest, the C and C++ runtime, the C library's gconv modules for
# iconv): Debian's packages unpacked into a folder of the build's own by
# tools/armv6-root.
set(VEXO_ARMEL_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build-armv6/root" CACHE PATH
  "Debian's armel packages, unpacked (tools/armv6-root)")
get_filename_component(VEXO_ARMEL_ROOT "${VEXO_ARMEL_ROOT}" ABSOLUTE)
if(NOT EXISTS "${VEXO_ARMEL_ROOT}/usr/lib/${triplet}/libpng16.so")
  message(FATAL_ERROR "no armel libraries in ${VEXO_ARMEL_ROOT}: run tools/armv6-root ${VEXO_ARMEL_ROOT}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXO_ARMEL_ROOT)

set(armel_lib_dirs "${VEXO_ARMEL_ROOT}/usr/lib/${triplet}:${VEXO_ARMEL_ROOT}/lib/${triplet}")
# Headers that differ between architectures (openssl/opensslconf.h) are in
# the root's multiarch include folder, which the compiler would not search.
# The linker finds what libpng itself needs (zlib) in the unpacked root.
# -Wno-psabi: GCC notes that GCC 7.1 changed how some C++ types are passed;
# everything here is built by one compiler, so the note says nothing.
set(CMAKE_C_FLAGS_INIT "-marm -march=armv6+fp -mfpu=vfp -mfloat-abi=softfp \
-idirafter ${VEXO_ARMEL_ROOT}/usr/include/${triplet} -Wl,-rpath-link,${armel_lib_dirs}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -Wno-psabi")

# The C library and its start-up objects come with the cross compiler
# (/usr/arm-linux-gnueabi); everything else from the unpacked root.
# Programs (python3 for the font generator) always come from the host.
set(CMAKE_FIND_ROOT_PATH ${VEXO_ARMEL_ROOT} /usr/${triplet})
# pkg-config (cpp-httplib) reads the unpacked root's .pc files only, and
# puts the root before the paths they give.
set(ENV{PKG_CONFIG_LIBDIR} ${VEXO_ARMEL_ROOT}/usr/lib/${triplet}/pkgconfig:${VEXO_ARMEL_ROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VEXO_ARMEL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: a user's own prefix (CMAKE_PREFIX_PATH) lies outside the roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest, test discovery and the process tests start target programs on a
# model of the ARM1176, with the unpacked root as "/": the loader, the C
# library and its gconv modules are the armel package's, as on a Debian
# armel system.
find_program(VEXO_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_QEMU_ARM} -cpu arm1176 -L ${VEXO_ARMEL_ROOT})
