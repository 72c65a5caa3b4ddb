# The Debian package, built from this build tree by cpack:
#   cpack --config <build>/CPackConfig.cmake    -> vorlan_<version>_<arch>.deb
# It holds every component of the install rules, staged with prefix /usr.

set(VORLAN_DEB_MAINTAINER "vorlan developers <vorlan@localhost>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORLAN_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "driver library for vorlan USB HID data-acquisition cards")
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "libvorlan talks to up to sixteen vorlan data-acquisition cards (USB vendor
0482, product 5749) through the kernel's hidraw interface: discovery, block
acquisition of measured values, sensor readout and device commands.
.
The package holds the shared library with its C header, pkg-config and CMake
files, a simulated card library for hosts without a card, the vorlan
command-line tool, the Python package, and a udev rule that gives the desktop
user and the plugdev group access to the cards.")

# One package from the components of the package's own install rules (see
# Install.cmake: they put the libraries in the multiarch directory).
set(CPACK_COMPONENTS_ALL ${VORLAN_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The package's architecture follows the target, so that a 32-bit build
# packages as i386 on a 64-bit host.
set(VORLAN_DEB_ARCHITECTURES
  x86_64-linux-gnu amd64 i386-linux-gnu i386 aarch64-linux-gnu arm64
  arm-linux-gnueabihf armhf)
list(FIND VORLAN_DEB_ARCHITECTURES "${CMAKE_LIBRARY_ARCHITECTURE}" VORLAN_DEB_TRIPLET_INDEX)
if(VORLAN_DEB_TRIPLET_INDEX GREATER_EQUAL 0)
  math(EXPR VORLAN_DEB_TRIPLET_INDEX "${VORLAN_DEB_TRIPLET_INDEX} + 1")
  list(GET VORLAN_DEB_ARCHITECTURES ${VORLAN_DEB_TRIPLET_INDEX} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
endif()

# libvorlan.so links hidapi and the C++ runtime statically and needs only libc
# and libudev; the tool and the simulated library use the C++ runtime too.
# dpkg-shlibdeps (dpkg-dev) finds the versions; without it they are named by
# hand, as built on Debian 12.
find_program(VORLAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORLAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The tool links libvorlan.so.0 of this same package, found in the build.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 9), libudev1 (>= 183)")
endif()
# A shlibs file, so that packages built against this one depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Python is needed only for the Python package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)

# Our own postinst and postrm replace the ones cpack would write for
# ldconfig; the triggers file runs ldconfig instead.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
  ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
