# What the three shipped Windows binaries (vorlan.dll, vorlan.exe,
# vorlan-simulated.dll) get at link time beyond their code:
#
#   a PDB file beside the binary (GNU ld's --pdb), with a debug directory
#   entry that names it, so that WinDbg and Visual Studio find the public
#   symbols (function and variable names with their addresses) of a crash
#   or a stack. GCC writes its debug information as DWARF only, which these
#   debuggers do not read: the DWARF goes to the .debug files for gdb, the
#   names to the PDB.
#
#   the same bytes from the same sources: the PDB's GUID is made from a
#   hash of the binary (--build-id=sha1), not at random, and the header's
#   time stamp is SOURCE_DATE_EPOCH when the environment sets it at link
#   time (scripts/build-windows.sh sets it to the commit's time), else 0
#   (--no-insert-timestamp), never the time of the build.
#
# The PDB is named after the whole file name (vorlan.dll.pdb,
# vorlan.exe.pdb), as the .debug files are: vorlan.dll and vorlan.exe
# would share vorlan.pdb. Its name alone goes into the binary, no folder of the build
# machine; the linker writes the file into its working folder, the
# target's own with CMake's Makefile generators (the top build folder with
# Ninja).
#
#   vorlan_windows_shipped_binary(TARGET)
function(vorlan_windows_shipped_binary target)
  target_link_options(${target} PRIVATE
    "LINKER:--pdb=$<TARGET_FILE_NAME:${target}>.pdb" "LINKER:--build-id=sha1")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    # A binary linked for an earlier commit would keep that commit's time
    # in its export table: a new time relinks it.
    set(stamp ${CMAKE_BINARY_DIR}/source-date-epoch.txt)
    file(CONFIGURE OUTPUT ${stamp} CONTENT "$ENV{SOURCE_DATE_EPOCH}\n")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${stamp})
  else()
    target_link_options(${target} PRIVATE "LINKER:--no-insert-timestamp")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    # A 32-bit exe may use 4 GB instead of 2 GB on 64-bit Windows: room
    # for a long recording's buffers.
    target_link_options(${target} PRIVATE "LINKER:--large-address-aware")
  endif()
endfunction()
