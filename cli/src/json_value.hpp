// A small JSON reader for the files the tool takes (a channel layout): the
// whole of JSON's grammar into a tree of values, with an error that says
// where the text went wrong.
#ifndef VORLAN_CLI_JSON_VALUE_HPP
#define VORLAN_CLI_JSON_VALUE_HPP

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlan::cli {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> value;

    [[nodiscard]] bool isNumber() const { return std::holds_alternative<double>(value); }
    [[nodiscard]] bool isString() const { return std::holds_alternative<std::string>(value); }
    [[nodiscard]] const JsonArray* array() const { return std::get_if<JsonArray>(&value); }
    [[nodiscard]] const JsonObject* object() const { return std::get_if<JsonObject>(&value); }
};

class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws JsonError ("line L, column C: what").
JsonValue parseJson(std::string_view text);
// text as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view text);

}  // namespace vorlan::cli

#endif
