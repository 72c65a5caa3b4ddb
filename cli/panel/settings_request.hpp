// The scope settings a page asks for (POST /api/settings), read from its
// parameters: each one checked against the range the panel works in. The
// ranges are here once: the checks use them, and the page is sent them
// (settingRangesJson) to set its fields' limits by.
#ifndef VORLAN_PANEL_SETTINGS_REQUEST_HPP
#define VORLAN_PANEL_SETTINGS_REQUEST_HPP

#include <functional>
#include <optional>
#include <string>

#include "scope.hpp"

namespace vorlan::panel {

// A request's parameter by name; none when the request lacks it.
using RequestParam = std::function<std::optional<std::string>(const char* name)>;

// Changes settings as the parameters ask. Returns what is wrong, in words
// for the page, when a parameter is not one the panel takes (settings are
// then as they were): a value out of its range is refused, never brought
// into it.
std::optional<std::string> applySettings(const RequestParam& param, ScopeSettings& settings);

// The ranges as one JSON object, for the page: each setting's [least,
// greatest] (the trigger channel's for the channels set now), and for the
// rate the greatest alone (it must be above 0).
std::string settingRangesJson(const ScopeSettings& settings);

}  // namespace vorlan::panel

#endif
