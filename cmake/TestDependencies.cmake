# GoogleTest (with GoogleMock) for the test suites, Google Benchmark for the
# benchmarks. A plain build leaves out what needs a missing one and says so
# once; the test command configures with VORLAN_REQUIRE_TEST_DEPS=ON, which
# turns a missing one into an error.
#
# GoogleTest is built from Debian's sources (package googletest) when they
# are there, with this build's compiler, so the same suite builds for every
# target the compiler has (32-bit, Windows); otherwise an installed GTest
# package is used. Its sources are not ours to keep warning-free: they get
# none of the project's warning options.
set(vorlan_missing_test_deps "")

if(VORLAN_TESTS)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with the project when present")
  if(EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # GCC 12 at -O3 warns falsely inside GoogleTest's own std::string code.
    foreach(gtest_target gtest gtest_main gmock gmock_main)
      target_compile_options(${gtest_target} PRIVATE -w)
    endforeach()
  else()
    find_package(GTest QUIET)
  endif()
  if(NOT TARGET GTest::gmock_main)
    list(APPEND vorlan_missing_test_deps
      "GoogleTest with GoogleMock (Debian: googletest), needed by the test suites")
  endif()
endif()

if(VORLAN_BENCHMARKS)
  find_package(benchmark QUIET)
  if(NOT TARGET benchmark::benchmark)
    list(APPEND vorlan_missing_test_deps
      "Google Benchmark (Debian: libbenchmark-dev), needed by the benchmarks")
  endif()
endif()

if(vorlan_missing_test_deps)
  list(JOIN vorlan_missing_test_deps "; " vorlan_missing_text)
  if(VORLAN_REQUIRE_TEST_DEPS)
    message(FATAL_ERROR "Not found: ${vorlan_missing_text}")
  endif()
  message(STATUS "Not found, so left out of this build: ${vorlan_missing_text}")
endif()
