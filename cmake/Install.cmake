# cmake --install and the Debian packages.
#
# What lands under the prefix, by install component:
#   library      libvorlan.so.0(.1.0), libvorlan-simulated.so.0(.1.0), the
#                udev rule, the license
#   development  vorlan.h, the libvorlan.so and libvorlan-simulated.so links,
#                vorlan.pc, the CMake package (find_package(vorlan) ->
#                vorlan::vorlan)
#   tools        the vorlan tool and the vorlan-vcard emulator, their manual
#                pages and the tool's bash completion; in the package, with
#                stations over MQTT, also the station service (a systemd
#                unit) and its settings in /etc/vorlan
#   python       the Python package
# The Debian packages (packaging/debian.cmake) hold the same files, one
# package per component, from install rules of their own (components
# deb_library, ...), left out of a plain cmake --install.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing and packaging take the tree as it was built and never start a
# build themselves (make install, cpack's preinstall step): the install test
# packages the tree while the rest of the suite runs on the same binaries.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# What cmake --install takes from the build tree, as one target: the main
# job (scripts/run.sh) builds it, so an install right after the main job
# finds every file it installs without building the tests.
add_custom_target(vorlan_install_parts)
foreach(part vorlan vorlan_simulated_card vorlan-cli vorlan-vcard vorlan_help_files)
  if(TARGET ${part})
    add_dependencies(vorlan_install_parts ${part})
  endif()
endforeach()

set(VORLAN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH
  "Where the udev rule is installed, relative to the prefix")
set(VORLAN_PYTHON_DIR "lib/python3/dist-packages" CACHE PATH
  "Where the Python package is installed, relative to the prefix")
set(VORLAN_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" CACHE PATH
  "Where the bash completion is installed, relative to the prefix")
# Where Debian 12's packages put their units (systemd reads /usr/lib too, but
# dpkg knows the directory as /lib).
set(VORLAN_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH
  "Where the package's station service is installed")

# The packages install under /usr with the libraries in the multiarch
# directory (lib/x86_64-linux-gnu), whatever prefix this build was
# configured for.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(VORLAN_DEB_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(VORLAN_DEB_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()
set(VORLAN_DEB_PACKAGES libvorlan0 libvorlan-dev vorlan-tools python3-vorlan)
set(VORLAN_DEB_COMPONENTS deb_library deb_development deb_tools deb_python)

# Every install rule for one layout: "plain" (cmake --install, any prefix)
# or "deb" (the packages, prefix /usr).
function(vorlan_install_layout layout libdir)
  if(layout STREQUAL deb)
    set(c deb_)
    set(only EXCLUDE_FROM_ALL)
  else()
    set(c "")
    set(only "")
  endif()
  set(cmake_dir ${libdir}/cmake/vorlan)
  set(pkgconfig_dir ${libdir}/pkgconfig)
  set(generated ${PROJECT_BINARY_DIR}/packaging/${layout})

  # The export set carries the include directory, so that linking
  # vorlan::vorlan is all a consumer does.
  install(TARGETS vorlan EXPORT vorlanTargets-${layout}
    LIBRARY DESTINATION ${libdir} COMPONENT ${c}library NAMELINK_COMPONENT ${c}development ${only}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-vorlan.rules
    DESTINATION ${VORLAN_UDEV_RULES_DIR} COMPONENT ${c}library ${only})
  install(FILES ${PROJECT_SOURCE_DIR}/include/vorlan.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${c}development ${only})

  if(TARGET vorlan_simulated_card)
    # For developing without a card. Programs load it by its soname
    # (vorlan --simulated, vorlan.load(simulated=True)), so the library
    # itself is runtime, beside libvorlan.so.0; only the link that
    # -lvorlan-simulated takes is development.
    install(TARGETS vorlan_simulated_card
      LIBRARY DESTINATION ${libdir} COMPONENT ${c}library NAMELINK_COMPONENT ${c}development ${only})
  endif()

  if(TARGET vorlan-cli)
    install(TARGETS vorlan-cli
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${c}tools ${only})
    set(installed_tool "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vorlan-cli>")
    get_target_property(build_runpath vorlan-cli VORLAN_BUILD_RUNPATH)
    get_target_property(install_runpath vorlan-cli VORLAN_INSTALL_RUNPATH)
    if(layout STREQUAL deb OR NOT install_runpath)
      # In /usr the loader finds the library by itself; a run path would
      # only be one more place to search.
      install(CODE "file(RPATH_REMOVE FILE \"${installed_tool}\")"
        COMPONENT ${c}tools ${only})
    else()
      # The build tree's run path (set in cli/CMakeLists.txt) gives way to
      # the installed one.
      install(CODE "file(RPATH_CHANGE FILE \"${installed_tool}\" OLD_RPATH \"${build_runpath}\" NEW_RPATH \"${install_runpath}\")"
        COMPONENT ${c}tools ${only})
    endif()
  endif()
  if(TARGET vorlan-vcard)
    install(TARGETS vorlan-vcard
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${c}tools ${only})
  endif()
  # Debian wants manual pages compressed.
  foreach(page IN LISTS VORLAN_MAN_PAGES)
    install(FILES ${page}$<$<STREQUAL:${layout},deb>:.gz>
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${c}tools ${only})
  endforeach()
  if(VORLAN_BASH_COMPLETION)
    install(FILES ${VORLAN_BASH_COMPLETION} RENAME vorlan
      DESTINATION ${VORLAN_BASH_COMPLETION_DIR} COMPONENT ${c}tools ${only})
  endif()
  # The station service: only the package's, which owns /etc/vorlan and
  # makes the service's user (packaging/debian/vorlan-tools). The
  # credentials file is root's and the group vorlan-station's
  # (dpkg-statoverride in the postinst).
  if(layout STREQUAL deb AND TARGET vorlan-cli AND TARGET vorlan_station)
    set(station ${PROJECT_SOURCE_DIR}/packaging/station)
    install(FILES ${station}/vorlan-station.service
      DESTINATION ${VORLAN_SYSTEMD_UNIT_DIR} COMPONENT ${c}tools ${only})
    install(FILES ${station}/station.conf
      DESTINATION /etc/vorlan COMPONENT ${c}tools ${only})
    install(FILES ${station}/station-credentials
      DESTINATION /etc/vorlan COMPONENT ${c}tools ${only}
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  endif()

  if(EXISTS ${PROJECT_SOURCE_DIR}/python/vorlan)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/vorlan
      DESTINATION ${VORLAN_PYTHON_DIR} COMPONENT ${c}python ${only}
      PATTERN __pycache__ EXCLUDE
      PATTERN "*.pyc" EXCLUDE)
  endif()

  # pkg-config: the packages' file names /usr; a plain install's the prefix
  # it is installed to (cmake --install --prefix), written at install time.
  set(VORLAN_PC_LIBDIR ${libdir})
  if(layout STREQUAL deb)
    set(VORLAN_PC_PREFIX /usr)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/vorlan.pc.in ${generated}/vorlan.pc @ONLY)
    install(FILES ${generated}/vorlan.pc
      DESTINATION ${pkgconfig_dir} COMPONENT ${c}development ${only})
  else()
    install(CODE "
      set(VORLAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      # /usr/local/ and /usr//local name the prefix as /usr/local does.
      string(REGEX REPLACE \"/+\" \"/\" VORLAN_PC_PREFIX \"\${VORLAN_PC_PREFIX}\")
      string(REGEX REPLACE \"(.)/$\" \"\\\\1\" VORLAN_PC_PREFIX \"\${VORLAN_PC_PREFIX}\")
      set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
      set(VORLAN_PC_LIBDIR \"${libdir}\")
      set(PROJECT_VERSION \"${PROJECT_VERSION}\")
      configure_file(\"${PROJECT_SOURCE_DIR}/packaging/vorlan.pc.in\" \"${generated}/vorlan.pc\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${pkgconfig_dir}\" TYPE FILE
        FILES \"${generated}/vorlan.pc\")"
      COMPONENT ${c}development)
  endif()

  # CMake package: the generated files find the prefix from their own
  # directory (PACKAGE_PREFIX_DIR, _IMPORT_PREFIX), so they move with it.
  install(EXPORT vorlanTargets-${layout} NAMESPACE vorlan:: FILE vorlanTargets.cmake
    DESTINATION ${cmake_dir} COMPONENT ${c}development ${only})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/vorlanConfig.cmake.in
    ${generated}/vorlanConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${generated}/vorlanConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${generated}/vorlanConfig.cmake ${generated}/vorlanConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT ${c}development ${only})
endfunction()

vorlan_install_layout(plain ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT library)

vorlan_install_layout(deb ${VORLAN_DEB_LIBDIR})
# Every package carries the copyright file and the changelog, compressed
# without a time stamp inside.
set(VORLAN_DEB_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/deb/changelog.Debian.gz)
execute_process(COMMAND gzip -9 -n -c ${VORLAN_CHANGELOG}
  OUTPUT_FILE ${VORLAN_DEB_CHANGELOG_GZ} RESULT_VARIABLE vorlan_gzip_failed)
if(vorlan_gzip_failed)
  message(FATAL_ERROR "gzip of packaging/debian/changelog failed")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORLAN_CHANGELOG})
foreach(package component IN ZIP_LISTS VORLAN_DEB_PACKAGES VORLAN_DEB_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${VORLAN_DEB_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(${PROJECT_SOURCE_DIR}/packaging/debian.cmake)

# Installs into a temporary prefix, builds a C and a CMake consumer against
# it, runs the tool from there with a clean environment, builds the packages
# and checks their contents and the udev rule. Needs nothing but the build
# tree, so it runs as any user.
if(VORLAN_TESTS)
  set(VORLAN_INSTALL_TEST_EXPECT "")
  if(TARGET vorlan_simulated_card)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT simulated)
  endif()
  if(TARGET vorlan-cli)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT cli)
  endif()
  if(TARGET vorlan-vcard)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT vcard)
  endif()
  if(TARGET vorlan-cli AND TARGET vorlan_station)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT station)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/vorlan)
    list(APPEND VORLAN_INSTALL_TEST_EXPECT python)
  endif()
  list(JOIN VORLAN_INSTALL_TEST_EXPECT "," VORLAN_INSTALL_TEST_EXPECT)
  set(vorlan_install_test_args
    --build ${PROJECT_BINARY_DIR}
    --libdir ${CMAKE_INSTALL_LIBDIR}
    --deb-libdir ${VORLAN_DEB_LIBDIR}
    --udev-dir ${VORLAN_UDEV_RULES_DIR}
    --python-dir ${VORLAN_PYTHON_DIR}
    --completion-dir ${VORLAN_BASH_COMPLETION_DIR}
    --systemd-dir ${VORLAN_SYSTEMD_UNIT_DIR}
    --version ${PROJECT_VERSION}
    --deb-version ${PROJECT_VERSION}-${VORLAN_DEB_REVISION}
    --cc ${CMAKE_C_COMPILER}
    "--cflags=${CMAKE_C_FLAGS}"
    --cmake ${CMAKE_COMMAND}
    --cpack ${CMAKE_CPACK_COMMAND}
    --expect "${VORLAN_INSTALL_TEST_EXPECT}")
  # One test per stage. The first installs into a prefix the next two build
  # against (a temporary folder the state file names; the cleanup removes
  # it); the packages and the udev rule need nothing before them. One
  # install or cpack at a time writes the build tree's install manifest.
  set(vorlan_install_state ${PROJECT_BINARY_DIR}/install-test-prefix.path)
  foreach(stage prefix pkg-config cmake packages udev cleanup)
    string(REPLACE "-" "_" test_name "install_${stage}")
    add_test(NAME ${test_name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh --stage ${stage}
        --state ${vorlan_install_state} ${vorlan_install_test_args})
    set_tests_properties(${test_name} PROPERTIES LABELS install TIMEOUT 180)
  endforeach()
  set_tests_properties(install_prefix install_packages PROPERTIES RESOURCE_LOCK vorlan_install)
  set_tests_properties(install_prefix PROPERTIES FIXTURES_SETUP vorlan_installed_prefix)
  set_tests_properties(install_cleanup PROPERTIES FIXTURES_CLEANUP vorlan_installed_prefix)
  set_tests_properties(install_pkg_config install_cmake PROPERTIES
    FIXTURES_REQUIRED vorlan_installed_prefix)

  # lintian on every package: no errors, and each warning it still gives
  # explained in docs/packaging.md. Skipped without lintian.
  add_test(NAME debian_lintian
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/lintian_test.sh
      --build ${PROJECT_BINARY_DIR} --cpack ${CMAKE_CPACK_COMMAND}
      --explained ${PROJECT_SOURCE_DIR}/docs/packaging.md)
  set_tests_properties(debian_lintian PROPERTIES LABELS install TIMEOUT 300
    RESOURCE_LOCK vorlan_install SKIP_RETURN_CODE 77)

  # Installs the packages on this machine with dpkg, uses them and purges
  # them. Changes the system, so it runs only as root and only when asked
  # (VORLAN_SYSTEM_TESTS=1, as the full test command does); skipped otherwise.
  add_test(NAME debian_packages
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh ${vorlan_install_test_args})
  set_tests_properties(debian_packages PROPERTIES LABELS "install;system" TIMEOUT 300
    RESOURCE_LOCK vorlan_install SKIP_RETURN_CODE 77)
endif()
