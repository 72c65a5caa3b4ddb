// Who may reach the panel. The panel can write to a card, so it answers
// only the user who started it:
//   - every request for data or a change carries the access token the tool
//     printed, in the header X-Vorlan-Token (the page keeps it in its tab's
//     session storage), or as ?token= where a header cannot go (the event
//     stream). Never in a cookie: a browser sends a cookie of 127.0.0.1 to
//     every server on 127.0.0.1, whatever its port. The page itself and its
//     scripts hold nothing of the cards and need no token;
//   - the Host header names the loopback address (or the --listen address,
//     always as an address, never a name) with the panel's port, so that a
//     DNS-rebinding page gets nothing;
//   - a request that changes anything comes from the panel's own origin;
//   - a recording is a plain file name in the recording folder.
#ifndef VORLAN_PANEL_ACCESS_RULES_HPP
#define VORLAN_PANEL_ACCESS_RULES_HPP

#include <optional>
#include <string>
#include <string_view>

namespace vorlan::panel {

// The header a page's requests carry the token in.
inline constexpr const char* kTokenHeader = "X-Vorlan-Token";

// 32 hexadecimal digits from the system's random source.
std::string makeToken();

// Compares in time independent of where the two differ.
bool tokensEqual(std::string_view given, std::string_view token);

// host: the Host header. listen: the address the panel listens on
// (127.0.0.1 unless --listen).
bool hostAllowed(std::string_view host, std::string_view listen, unsigned port);

// origin: the Origin header, empty when there is none (a program, not a
// page, which the token alone admits). host: the request's (allowed) Host.
bool originAllowed(std::string_view origin, std::string_view host);

// A recording's file name: no folder, no "..", nothing the file system or
// a shell reads specially. Returns what the name lacks, or nothing: a noun
// phrase ("a file name without '..'") that reads on from "the recording
// needs ", as the panel words its refusal.
std::optional<std::string> recordingNameRefused(std::string_view name);

}  // namespace vorlan::panel

#endif
