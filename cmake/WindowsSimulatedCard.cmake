# vorlan-simulated.dll: the simulated card library of the Linux build
# (simcard/) for Windows, with the shipped DLL's export table under its own
# name. vorlan.exe --simulated loads it from the exe's folder; it never
# takes the name vorlan.dll, which is the library that reaches a card.
set(VORLAN_SIMULATED_DEF_FILE ${CMAKE_BINARY_DIR}/vorlan-simulated.def)
vorlan_write_def_file(${VORLAN_SIMULATED_DEF_FILE} vorlan-simulated.dll)

add_library(vorlan_simulated_card SHARED
  $<TARGET_OBJECTS:vorlan_core>
  ${PROJECT_SOURCE_DIR}/sim/hid_sim.cpp
  ${PROJECT_SOURCE_DIR}/simcard/card_model.cpp
  ${PROJECT_SOURCE_DIR}/simcard/card_stream.cpp
  ${PROJECT_SOURCE_DIR}/simcard/faults.cpp
  ${PROJECT_SOURCE_DIR}/simcard/settings.cpp
  ${PROJECT_SOURCE_DIR}/simcard/simulated_library.cpp
  ${VORLAN_SIMULATED_DEF_FILE})
target_include_directories(vorlan_simulated_card
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR}/simcard
          ${HIDAPI_INCLUDE_DIR})
# It carries its own C++ runtime (linked -static below).
target_compile_definitions(vorlan_simulated_card PRIVATE VORLAN_BUILDING VORLAN_OWN_CXX_RUNTIME)
# The card seals its reports with vcard's encoder, not the library's CRC.
target_link_libraries(vorlan_simulated_card PRIVATE vcard_frames)
set_target_properties(vorlan_simulated_card PROPERTIES PREFIX "" OUTPUT_NAME vorlan-simulated
  LINK_DEPENDS ${VORLAN_SIMULATED_DEF_FILE})
target_link_options(vorlan_simulated_card PRIVATE -static -static-libgcc -static-libstdc++)
vorlan_add_version_resource(vorlan_simulated_card vorlan-simulated.dll
  "vorlan simulated card library (no hardware)" VFT_DLL)
vorlan_windows_shipped_binary(vorlan_simulated_card)
