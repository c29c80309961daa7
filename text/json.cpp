// The one JSON writer.
#include "json.h"

#include "figure_text.h"
#include "number_text.h"
#include "units.h"
#include "utf8.h"

#include <cstdio>

// Builds JSON values as a tree and writes the tree out as text. The builders store numbers and
// booleans as finished literals, but keep strings raw, so that escaping happens once, when Write
// reaches them. An object holds its keys and items in two parallel lists, which the builders and
// JsonAdd extend together and Write reads by the same index. WriteJson starts the recursion with
// no indent and adds the final line feed.
Json JsonBool(bool value)
{
    return {Json::Kind::Literal, value ? "true" : "false", {}, {}};
}

Json JsonInteger(std::int64_t value)
{
    return {Json::Kind::Literal, std::to_string(value), {}, {}};
}

Json JsonDouble(double value)
{
    return {Json::Kind::Literal, JsonNumber(value), {}, {}};
}

Json JsonText(const std::string& utf8)
{
    return {Json::Kind::Text, utf8, {}, {}};
}

Json JsonMs(double nanoseconds)
{
    return JsonDouble(nanoseconds / static_cast<double>(NanosecondsPerMs));
}

Json JsonMs(const std::optional<std::int64_t>& nanoseconds)
{
    // A figure of zero is still a figure and is written as a number; an empty optional becomes a
    // default Json, which is null.
    return nanoseconds ? JsonMs(static_cast<double>(*nanoseconds)) : Json{};
}

Json JsonRequestMs(std::int64_t nanoseconds)
{
    // Goes through the request's exact decimal text rather than a double, so the digits match
    // those shown elsewhere.
    return JsonDecimal(RequestMsText(nanoseconds));
}

Json JsonDecimal(const std::string& digits)
{
    // The digits reach the output unquoted and unchecked, so the caller must pass a valid JSON
    // number.
    return {Json::Kind::Literal, digits, {}, {}};
}

Json JsonMilliseconds(std::uint32_t hundredNs)
{
    return JsonDouble(static_cast<double>(hundredNs) / HundredNsPerMs);
}

Json JsonArray(std::vector<Json> items)
{
    return {Json::Kind::Array, {}, {}, std::move(items)};
}

Json JsonObject(JsonFields fields)
{
    Json object{Json::Kind::Object, {}, {}, {}};
    object.keys.reserve(fields.size());
    object.items.reserve(fields.size());
    for (auto& [key, value] : fields) {
        object.keys.push_back(std::move(key));
        object.items.push_back(std::move(value));
    }
    return object;
}

Json JsonObject(std::initializer_list<JsonMember> members)
{
    Json object{Json::Kind::Object, {}, {}, {}};
    object.keys.reserve(members.size());
    object.items.reserve(members.size());
    for (const JsonMember& member : members) {
        object.keys.push_back(member.key);
        object.items.push_back(std::move(member.value));
    }
    return object;
}

void JsonAdd(Json& container, const std::string& key, Json value)
{
    // An array must get no key, while an object needs one for each item, because Write looks up
    // keys[index] for every item of an object.
    if (container.kind == Json::Kind::Object) {
        container.keys.push_back(key);
    }
    container.items.push_back(std::move(value));
}

std::string JsonString(const std::string& utf8)
{
    // JSON text is UTF-8: a byte that is not part of a well-formed sequence
    // is written as U+FFFD, so that every string parses back.
    std::string json = "\"";
    for (std::size_t at = 0; at < utf8.size();) {
        unsigned long code = 0;
        const std::size_t length = Utf8Sequence(utf8, at, code);
        if (length == 0) {
            json += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a valid character right after a broken one is still
            // found.
            ++at;
            continue;
        }
        if (code == '"' || code == '\\') {
            json += '\\';
            json += static_cast<char>(code);
        } else if (code < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04lx", code);
            json += escaped;
        } else {
            json.append(utf8, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string JsonNumber(double value)
{
    // The probe's own 15-digit text, with the C locale's point.
    return FormatAverage(value, NumberFormat{});
}

namespace {

bool Container(const Json& value)
{
    return value.kind == Json::Kind::Array || value.kind == Json::Kind::Object;
}

void Write(const Json& value, const std::string& indent, std::string& out)
{
    switch (value.kind) {
    case Json::Kind::Null:
        out += "null";
        return;
    case Json::Kind::Literal:
        out += value.text;
        return;
    case Json::Kind::Text:
        out += JsonString(value.text);
        return;
    case Json::Kind::Array:
    case Json::Kind::Object:
        break;
    }
    const bool object = value.kind == Json::Kind::Object;
    // One nested container is enough to put every member on its own line; an empty container stays
    // flat and is written as {} or []. An object with a = 1 and b = [2, 3] takes a line for each
    // member, yet the inner array stays on one line.
    bool flat = true;
    for (const Json& item : value.items) {
        flat = flat && !Container(item);
    }
    const std::string inner = indent + "  ";
    out += object ? "{" : "[";
    for (std::size_t index = 0; index < value.items.size(); ++index) {
        out += index == 0 ? "" : ",";
        out += flat ? (index == 0 ? "" : " ") : "\n" + inner;
        if (object) {
            out += JsonString(value.keys[index]) + ": ";
        }
        Write(value.items[index], inner, out);
    }
    // The closing bracket returns to the container's own indent, one level out from its members.
    if (!flat && !value.items.empty()) {
        out += "\n" + indent;
    }
    out += object ? "}" : "]";
}

} // namespace

std::string WriteJson(const Json& document)
{
    std::string out;
    Write(document, "", out);
    return out + "\n";
}
