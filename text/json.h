// JSON values and the one routine that writes them: every JSON view builds
// a value and hands it here, so escaping, number form and layout live once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Json {
    enum class Kind { Null, Literal, Text, Array, Object };
    Kind kind = Kind::Null;
    std::string text; // Literal: a number, true or false as written; Text: UTF-8
    std::vector<std::string> keys; // Object: the key of each item
    std::vector<Json> items; // Array or Object
};

// Named values, in order: an object's members, or a warning's figures.
using JsonFields = std::vector<std::pair<std::string, Json>>;

Json JsonBool(bool value);
Json JsonInteger(std::int64_t value);
// A number in the probe's own 15-digit form with the C locale's point.
Json JsonDouble(double value);
Json JsonText(const std::string& utf8);
// Nanoseconds as milliseconds; null where the figure is missing.
Json JsonMs(double nanoseconds);
Json JsonMs(const std::optional<std::int64_t>& nanoseconds);
// A request in ns as milliseconds, written exactly ("2.67", "1").
Json JsonRequestMs(std::int64_t nanoseconds);
// A number as the digits given ("2.67"), written as they stand.
Json JsonDecimal(const std::string& digits);
// A timer interval in 100 ns units as milliseconds.
Json JsonMilliseconds(std::uint32_t hundredNs);
Json JsonArray(std::vector<Json> items = {});
// Takes the fields' values over rather than copying each subtree again.
Json JsonObject(JsonFields fields = {});
// An object written in place, JsonObject({{"key", value}, ...}): each value
// is moved in (a list's items are const, so a copy would copy every
// subtree at every depth).
struct JsonMember {
    JsonMember(std::string name, Json content) : key(std::move(name)), value(std::move(content)) { }
    std::string key;
    mutable Json value;
};
Json JsonObject(std::initializer_list<JsonMember> members);

// Null where the value is missing, else the value made by `make`.
template <typename Value, typename Make>
Json JsonOrNull(const std::optional<Value>& value, Make make)
{
    return value ? make(*value) : Json{};
}

// Appends a member to an object (or an item to an array, key ignored).
void JsonAdd(Json& container, const std::string& key, Json value);

// A JSON string literal, and a number as JsonDouble writes it.
std::string JsonString(const std::string& utf8);
std::string JsonNumber(double value);

// The document: a container holding only numbers, strings and the like on
// one line, any other one member per line, two spaces deeper; a final line
// feed.
std::string WriteJson(const Json& document);
