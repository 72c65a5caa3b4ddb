# Writes a C++ file that holds the page's files as byte arrays.
#   cmake -DOUTPUT=file.cpp -DASSETS="path|type|file;..." -P embed_assets.cmake
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 type)
  list(GET parts 2 file)
  if(type MATCHES "^text/")
    string(APPEND type "; charset=utf-8")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "alignas(4) const unsigned char kAsset${index}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", reinterpret_cast<const char*>(kAsset${index}), ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the page's files by embed_assets.cmake; do not edit.
#include \"panel_assets.hpp\"

#include <array>

namespace vorlan::panel {

namespace {

${body}
const std::array<Asset, ${index}> kAssets = {{
${table}}};

}  // namespace

std::span<const Asset> panelAssets() {
    return kAssets;
}

}  // namespace vorlan::panel
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
