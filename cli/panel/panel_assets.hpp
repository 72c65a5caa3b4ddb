// The page's files, built into the tool: the panel needs no files beside
// the program and no network.
#ifndef VORLAN_PANEL_PANEL_ASSETS_HPP
#define VORLAN_PANEL_PANEL_ASSETS_HPP

#include <cstddef>
#include <span>
#include <string_view>

namespace vorlan::panel {

struct Asset {
    std::string_view path;  // as the page asks for it: "/", "/panel.js", ...
    std::string_view type;  // its Content-Type
    const char* data;
    std::size_t size;
};

std::span<const Asset> panelAssets();

}  // namespace vorlan::panel

#endif
