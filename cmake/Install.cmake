# cmake --install and the Debian package.
#
# What lands under the prefix:
#   runtime      libvorlan.so.0(.1.0), libvorlan-simulated.so(.0, .0.1.0),
#                the vorlan tool, the udev rule, the Python package
#   development  vorlan.h, the libvorlan.so link, vorlan.pc and the CMake
#                package (find_package(vorlan) -> vorlan::vorlan)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing and packaging take the tree as it was built and never start a
# build themselves (make install, cpack's preinstall step): the install test
# packages the tree while the rest of the suite runs on the same binaries.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VORLAN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH
  "Where the udev rule is installed, relative to the prefix")
set(VORLAN_PYTHON_DIR "lib/python3/dist-packages" CACHE PATH
  "Where the Python package is installed, relative to the prefix")

# The package is staged from this build with prefix /usr, but GNUInstallDirs
# picks the multiarch library directory (lib/x86_64-linux-gnu) only when the
# build was configured for /usr itself. So the package gets install rules of
# its own with the multiarch directory, left out of a plain cmake --install.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(VORLAN_DEB_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(VORLAN_DEB_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()

# Every install rule for one library directory. Components are named
# <part><suffix>; EXCLUDE_FROM_ALL keeps them out of a full install.
function(vorlan_install_layout libdir suffix)
  set(only_by_component ${ARGN})
  set(runtime runtime${suffix})
  set(development development${suffix})
  set(cmake_dir ${libdir}/cmake/vorlan)
  set(pkgconfig_dir ${libdir}/pkgconfig)
  set(generated ${PROJECT_BINARY_DIR}/packaging/layout${suffix})

  # The export set carries the include directory, so that linking
  # vorlan::vorlan is all a consumer does.
  install(TARGETS vorlan EXPORT vorlanTargets${suffix}
    LIBRARY DESTINATION ${libdir} COMPONENT ${runtime} NAMELINK_COMPONENT ${development}
      ${only_by_component}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/vorlan.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${development} ${only_by_component})

  if(TARGET vorlan_simulated_card)
    # Loaded by name in place of the real library (dlopen, ctypes), so its
    # libvorlan-simulated.so link belongs to the runtime too.
    install(TARGETS vorlan_simulated_card
      LIBRARY DESTINATION ${libdir} COMPONENT ${runtime} ${only_by_component})
  endif()
  if(TARGET vorlan-cli)
    install(TARGETS vorlan-cli
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime} ${only_by_component})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/vorlan)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/vorlan
      DESTINATION ${VORLAN_PYTHON_DIR} COMPONENT ${runtime} ${only_by_component}
      PATTERN __pycache__ EXCLUDE
      PATTERN "*.pyc" EXCLUDE)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-vorlan.rules
    DESTINATION ${VORLAN_UDEV_RULES_DIR} COMPONENT ${runtime} ${only_by_component})

  # pkg-config: every path is relative to the .pc file itself, so the same
  # file serves its prefix wherever that is moved or unpacked.
  file(RELATIVE_PATH VORLAN_PC_TO_PREFIX "/prefix/${pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" VORLAN_PC_TO_PREFIX "${VORLAN_PC_TO_PREFIX}")
  set(VORLAN_PC_LIBDIR ${libdir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/vorlan.pc.in ${generated}/vorlan.pc @ONLY)
  install(FILES ${generated}/vorlan.pc
    DESTINATION ${pkgconfig_dir} COMPONENT ${development} ${only_by_component})

  # CMake package: the generated files find the prefix from their own
  # directory (PACKAGE_PREFIX_DIR, _IMPORT_PREFIX), so they move with it.
  install(EXPORT vorlanTargets${suffix} NAMESPACE vorlan:: FILE vorlanTargets.cmake
    DESTINATION ${cmake_dir} COMPONENT ${development} ${only_by_component})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/vorlanConfig.cmake.in
    ${generated}/vorlanConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${generated}/vorlanConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${generated}/vorlanConfig.cmake ${generated}/vorlanConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT ${development} ${only_by_component})
endfunction()

vorlan_install_layout(${CMAKE_INSTALL_LIBDIR} "")
if(VORLAN_DEB_LIBDIR STREQUAL CMAKE_INSTALL_LIBDIR)
  set(VORLAN_DEB_COMPONENTS runtime development)
else()
  vorlan_install_layout(${VORLAN_DEB_LIBDIR} -deb EXCLUDE_FROM_ALL)
  set(VORLAN_DEB_COMPONENTS runtime-deb development-deb)
endif()

include(${PROJECT_SOURCE_DIR}/packaging/debian.cmake)

# Installs into a temporary prefix, builds a C and a CMake consumer against
# it, builds the package and checks the udev rule. Needs nothing but the
# build tree, so it runs as any user.
if(VORLAN_TESTS)
  set(VORLAN_INSTALL_TEST_EXPECT "")
  if(TARGET vorlan_simulated_card)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT simulated)
  endif()
  if(TARGET vorlan-cli)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT cli)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/vorlan)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT python)
  endif()
  list(JOIN VORLAN_INSTALL_TEST_EXPECT "," VORLAN_INSTALL_TEST_EXPECT)
  add_test(NAME install
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
      --build ${PROJECT_BINARY_DIR}
      --libdir ${CMAKE_INSTALL_LIBDIR}
      --deb-libdir ${VORLAN_DEB_LIBDIR}
      --udev-dir ${VORLAN_UDEV_RULES_DIR}
      --python-dir ${VORLAN_PYTHON_DIR}
      --version ${PROJECT_VERSION}
      --cc ${CMAKE_C_COMPILER}
      --cflags "${CMAKE_C_FLAGS}"
      --cmake ${CMAKE_COMMAND}
      --cpack ${CMAKE_CPACK_COMMAND}
      --expect "${VORLAN_INSTALL_TEST_EXPECT}")
  # One install or cpack at a time writes the build tree's install manifest.
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT 120 RESOURCE_LOCK vorlan_install)
endif()
