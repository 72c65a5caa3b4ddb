# The Debian packages, built from this build tree by cpack:
#   cpack --config <build>/CPackConfig.cmake -B <dir>
# gives, each from one install component (see cmake/Install.cmake):
#   libvorlan0       the library, the simulated card library and the udev rule
#   libvorlan-dev    header, the libraries' .so links, pkg-config and CMake
#                    files
#   vorlan-tools     vorlan and vorlan-vcard, manual pages, bash completion;
#                    with stations over MQTT the station service, its
#                    settings in /etc/vorlan and its system user
#   python3-vorlan   the Python package
# all staged with prefix /usr, binaries stripped, each with the copyright
# file and the changelog.

set(vorlan_maintainer "vorlan developers <vorlan@users.noreply.invalid>")
set(VORLAN_DEB_MAINTAINER "${vorlan_maintainer}" CACHE STRING "Maintainer field of the Debian packages")
# Build trees configured before kept an address at localhost, which no mail
# reaches and lintian rejects.
if(VORLAN_DEB_MAINTAINER MATCHES "@localhost>$")
  set(VORLAN_DEB_MAINTAINER "${vorlan_maintainer}" CACHE STRING "Maintainer field of the Debian packages" FORCE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORLAN_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VORLAN_DEB_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORLAN_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE vorlan)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(vorlan_version "${PROJECT_VERSION}-${VORLAN_DEB_REVISION}")
# Earlier builds made one package "vorlan" (0.1.0) of all these files: each
# of the new packages takes over its part, and apt removes the old one.
set(CPACK_DEBIAN_PACKAGE_BREAKS "vorlan (<< 0.1.0-1)")
set(CPACK_DEBIAN_PACKAGE_REPLACES "vorlan (<< 0.1.0-1)")

# The architecture follows the target, so that a 32-bit build packages as
# i386 on a 64-bit host.
set(VORLAN_DEB_ARCHITECTURES
  x86_64-linux-gnu amd64 i386-linux-gnu i386 aarch64-linux-gnu arm64
  arm-linux-gnueabihf armhf)
list(FIND VORLAN_DEB_ARCHITECTURES "${CMAKE_LIBRARY_ARCHITECTURE}" VORLAN_DEB_TRIPLET_INDEX)
if(VORLAN_DEB_TRIPLET_INDEX GREATER_EQUAL 0)
  math(EXPR VORLAN_DEB_TRIPLET_INDEX "${VORLAN_DEB_TRIPLET_INDEX} + 1")
  list(GET VORLAN_DEB_ARCHITECTURES ${VORLAN_DEB_TRIPLET_INDEX} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
endif()

# Dependencies on the system's libraries come from dpkg-shlibdeps (package
# dpkg-dev); without it they are named by hand, as built on Debian 12.
# libvorlan.so links hidapi and the C++ runtime statically and needs only
# libc and libudev.
find_program(VORLAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORLAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool links libvorlan.so.0, found in the build tree: its dependency
  # on libvorlan0 is named below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  set(vorlan_c_depends "")
  set(vorlan_cxx_depends "")
else()
  set(vorlan_c_depends "libc6 (>= 2.34), libudev1 (>= 183)")
  set(vorlan_cxx_depends "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
# A shlibs file, so that packages built against libvorlan0 depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

function(vorlan_join out)
  list(FILTER ARGN EXCLUDE REGEX "^$")
  list(JOIN ARGN ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# libvorlan0
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_NAME libvorlan0)
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_DEPENDS "${vorlan_c_depends}")
set(CPACK_DEBIAN_DEB_LIBRARY_DESCRIPTION "driver library for vorlan USB HID data-acquisition cards
libvorlan talks to up to sixteen vorlan data-acquisition cards (USB vendor
0482, product 5749) through the kernel's hidraw interface: discovery, block
acquisition of measured values, sensor readout and device commands.

This package holds the shared library; libvorlan-simulated, a library with
the same functions that simulates streaming cards, for trying programs on
a machine without a card (vorlan --simulated); and a udev rule that gives
the desktop user and the plugdev group access to the cards.")
# postinst and postrm reload the udev rules; the triggers file runs ldconfig.
set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/libvorlan0/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/libvorlan0/postrm
  ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)

# libvorlan-dev
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME libvorlan-dev)
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SECTION libdevel)
vorlan_join(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_DEPENDS
  "libvorlan0 (= ${vorlan_version})" "${vorlan_cxx_depends}")
set(CPACK_DEBIAN_DEB_DEVELOPMENT_DESCRIPTION "development files for libvorlan
libvorlan talks to vorlan USB HID data-acquisition cards (USB vendor 0482,
product 5749) through the kernel's hidraw interface.

This package holds the C header, the pkg-config file, the CMake package
(find_package(vorlan)), and the links to build a program against the
library (-lvorlan) or against the simulated card library
(-lvorlan-simulated) to develop and test it on a machine without a card.")

# vorlan-tools
set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_NAME vorlan-tools)
set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_SECTION electronics)
# The tool's HDF5 recordings link the system's libhdf5.
set(vorlan_hdf5_depends "")
if(VORLAN_HDF5 AND NOT VORLAN_DPKG_SHLIBDEPS)
  set(vorlan_hdf5_depends "libhdf5-103-1")
endif()
set(vorlan_station_description "")
if(TARGET vorlan_station AND TARGET vorlan-cli)
  set(vorlan_station_description "

vorlan station publishes the cards of a host to an MQTT broker while it
records them, vorlan collect gathers many stations into HDF5 files; the
service vorlan-station runs a station (not enabled on installation).")
endif()
# The station service: its user is made with adduser; the tool links the
# system's libmosquitto.
set(vorlan_station_depends "")
if(TARGET vorlan_station AND TARGET vorlan-cli)
  set(vorlan_station_depends "adduser")
  if(NOT VORLAN_DPKG_SHLIBDEPS)
    set(vorlan_station_depends "adduser, libmosquitto1 (>= 2.0)")
  endif()
  # postinst makes the user vorlan-station and gives it the credentials
  # file; prerm stops a running station; postrm makes systemd forget the
  # unit. The two files in /etc/vorlan are conffiles.
  set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/vorlan-tools/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/vorlan-tools/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/vorlan-tools/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/vorlan-tools/conffiles)
endif()
vorlan_join(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_DEPENDS
  "libvorlan0 (= ${vorlan_version})" "${vorlan_cxx_depends}" "${vorlan_hdf5_depends}"
  "${vorlan_station_depends}")
set(CPACK_DEBIAN_DEB_TOOLS_DESCRIPTION "command-line tools for vorlan USB HID data-acquisition cards
vorlan lists the vorlan data-acquisition cards attached (USB vendor 0482,
product 5749), reads and records blocks of measured values from one or
more cards as CSV, one row per block (csv-wide) or one per value
(csv-long), as JSON lines (json-lines) or as HDF5 (hdf5), reads the
attached sensor and sends parameter commands and raw reports. With
--simulated it runs against the simulated card library, without hardware.

vorlan-vcard emulates a card on the Linux uhid interface, for trying host
programs without hardware.${vorlan_station_description}")

# python3-vorlan
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_NAME python3-vorlan)
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_DEPENDS "python3:any, libvorlan0 (>= ${vorlan_version})")
# Reading recordings back needs numpy (and h5py for HDF5); a DataFrame, pandas.
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_SUGGESTS "python3-numpy, python3-h5py, python3-pandas")
set(CPACK_DEBIAN_DEB_PYTHON_DESCRIPTION "Python binding of libvorlan, for vorlan data-acquisition cards
The vorlan package drives vorlan USB HID data-acquisition cards (USB vendor
0482, product 5749) from Python through libvorlan (ctypes): discovery,
blocks of measured values, sensor readout and device commands, with
errors as exceptions. vorlan.load(simulated=True) runs it against the
simulated card library, without hardware.")
# Byte-compiles the package on installation and removes the compiled files
# on removal, as Debian's Python packages do.
set(CPACK_DEBIAN_DEB_PYTHON_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vorlan/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vorlan/prerm)

include(CPack)
