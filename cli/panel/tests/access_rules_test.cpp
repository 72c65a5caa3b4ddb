// Who may reach the panel: the token, the Host header, the Origin, and
// the names of recordings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "access_rules.hpp"

namespace vorlan::panel {
namespace {

// Checks the token's form, that tokens do not repeat, and that a comparison takes the whole token
// into account.
TEST(AccessRules, TokensAreRandomHexAndCompareExactly) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = makeToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    // The set drops duplicates, so 50 entries mean that no two of the 50 tokens were the same.
    EXPECT_EQ(seen.size(), 50u);
    const std::string token = makeToken();
    EXPECT_TRUE(tokensEqual(token, token));
    // One character short: a token's tail must not count as the token.
    EXPECT_FALSE(tokensEqual(token.substr(1), token));
    EXPECT_FALSE(tokensEqual("", ""));
    std::string other = token;
    // Changes the last character alone, to another hex digit whatever it was, so the two tokens
    // agree in length and in their first 31 characters. A comparison that stops early would take
    // them for equal.
    other.back() = other.back() == 'a' ? 'b' : 'a';
    EXPECT_FALSE(tokensEqual(other, token));
}

// Each row is a Host header, the address the panel listens on, and whether the request is to be
// served; the port is 8080 throughout. A loopback listener answers to the loopback names and
// literals, a listener on one address to that address, and a listener on any address to literals
// but not to names.
TEST(AccessRules, OnlyThePanelsOwnAddressIsServed) {
    const struct {
        const char* host;
        const char* listen;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", true},
        {"localhost:8080", "127.0.0.1", true},
        {"[::1]:8080", "127.0.0.1", true},
        {"127.0.0.1:8081", "127.0.0.1", false},     // another port
        {"127.0.0.1", "127.0.0.1", false},          // no port
        {"evil.example:8080", "127.0.0.1", false},  // DNS rebinding
        {"localhost.evil.example:8080", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"192.168.1.5:8080", "127.0.0.1", false},
        {"192.168.1.5:8080", "192.168.1.5", true},  // --listen 192.168.1.5
        {"192.168.1.5:8080", "0.0.0.0", true},      // any address: address literals only
        {"[fe80::1]:8080", "::", true},
        {"lab-pc:8080", "0.0.0.0", false},  // a name, which DNS may point anywhere
        {"1.2.3.4.evil:8080", "0.0.0.0", false},
    };
    for (const auto& each : cases) {
        // The message names the row, since a failure's line number is the same for all of them.
        EXPECT_EQ(hostAllowed(each.host, each.listen, 8080), each.allowed)
            << each.host << " listening on " << each.listen;
    }
}

TEST(AccessRules, ChangesComeOnlyFromThePanelsOrigin) {
    // The origin must match the Host header in scheme, host and port; the refusals below vary
    // these parts.
    EXPECT_TRUE(originAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_TRUE(originAllowed("", "127.0.0.1:8080"));  // a program with the token
    EXPECT_FALSE(originAllowed("http://evil.example", "127.0.0.1:8080"));
    // Browsers send the word null for an origin they will not name, such as a sandboxed frame's,
    // so it must not be taken like a request without an origin.
    EXPECT_FALSE(originAllowed("null", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("http://127.0.0.1:9999", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("https://127.0.0.1:8080", "127.0.0.1:8080"));
}

// The first list holds near misses of the refused names: COM10 and CON2 have a digit too many, and
// nul-run only begins like a device. The refused rows also fix which reason wins when several
// apply: "../run.csv" has a folder too, but is told about the '..'. Device names count in either
// case and with whatever follows the first dot, as "Lpt9.tar.gz" shows.
TEST(AccessRules, ARecordingIsAPlainFileName) {
    for (const char* name :
         {"run.csv", "run 2.csv", "2026-12-21_run.jsonl", "Messung-ä.csv", "console.csv",
          "CON2.csv", "COM10.csv", "COM0", "nul-run.csv", "LPT.csv", "aux_1.csv"}) {
        // No value means the name is accepted; a value is the reason against it.
        EXPECT_FALSE(recordingNameRefused(name)) << name;
    }
    // Each refusal is what the name lacks, as the panel says it: "the
    // recording needs " and the reason.
    const std::pair<std::string, std::string_view> refused[] = {
        {"", "a file name"},
        {"../run.csv", "a file name without '..'"},
        {"a/b.csv", "a file name without a folder"},
        {"a\\b.csv", "a file name without a folder"},
        {"..", "a file name without '..'"},
        {".", "a file name without '..'"},
        {"x..y", "a file name without '..'"},
        {"/etc/passwd", "a file name without a folder"},
        {"C:run.csv", "a file name without control characters or any of : * ? \" < > |"},
        {".hidden", "a file name that does not start with '-' or '.'"},
        {"-rf", "a file name that does not start with '-' or '.'"},
        {"run.csv.", "a file name that does not start with '-' or '.' or end with ' ' or '.'"},
        {"a\nb", "a file name without control characters"},
        {"a|b", "a file name without control characters or any of : * ? \" < > |"},
        {"CON", "a file name that Windows does not take for a device"},
        {"NUL.csv", "a file name that Windows does not take for a device"},
        {"aux", "a file name that Windows does not take for a device"},
        {"com1.txt", "a file name that Windows does not take for a device"},
        {"Lpt9.tar.gz", "a file name that Windows does not take for a device"},
        {"PRN .csv", "a file name that Windows does not take for a device"},
        {"conout$.csv", "a file name that Windows does not take for a device"},
        {"COM\u00b9.csv", "a file name that Windows does not take for a device"},
        {std::string(201, 'a'), "a file name of at most 200 bytes"},
    };
    for (const auto& [name, reason] : refused) {
        const std::optional<std::string> why = recordingNameRefused(name);
        // Stops the test here when the name was accepted, because the next line reads the reason
        // through the optional.
        ASSERT_TRUE(why) << name;
        // Compares only as much of the answer as the row gives, so a row may hold just the start
        // of a longer reason: the one for ".hidden" is also the beginning of the one for
        // "run.csv.".
        EXPECT_EQ(why->substr(0, reason.size()), reason) << name;
    }
    // Compared in full, unlike the rows above: this reason must have nothing after it.
    EXPECT_EQ(recordingNameRefused(""), "a file name");
}

}  // namespace
}  // namespace vorlan::panel
