# `cpack -G DEB` in a build folder: a Debian package of what `cmake --install`
# installs (the library, headers, pkg-config and CMake files, the template,
# the five programs), for the architecture the build is for, its Depends
# computed by dpkg-shlibdeps from the libraries the programs and the library
# load. It keeps to a folder of its own, /opt/vexoduino: the programs have
# common names (Debian has a `ticker` of its own) and find the library
# relative to themselves there.
execute_process(COMMAND dpkg-architecture -q DEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
  OUTPUT_VARIABLE VEXO_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexoduino)
set(CPACK_PACKAGE_VENDOR "libVexoDuino")
set(CPACK_PACKAGE_CONTACT "libVexoDuino developers <vexoduino@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "board library and demos for a Raspberry Pi kit, with a simulated board")
set(CPACK_PACKAGE_DESCRIPTION "Sketches (setup and loop) for an OLED panel, an LED board, a \
single LED and an SHT2x sensor on the Pi's header, through the GPIO character device and \
i2c-dev, or on a simulated board watched in the terminal or a browser. With the demos \
ticker, chaser, echopanel, climate and pulse, the headers, pkg-config and CMake files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/vexoduino)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
if(VEXO_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VEXO_DEB_ARCH})
endif()
# What a sketch of one's own is built with.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++, cmake | make, pkg-config")
# The programs without their debugging information, a tenth of the size.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpng and giflib are loaded only by a run that writes a picture, so no
# program or library names them for dpkg-shlibdeps to find. (libpng wrote
# into memory from 1.6.29 on.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgif7 (>= 5.1), libpng16-16 (>= 1.6.29)")
# The programs load our own library from the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
include(CPack)
