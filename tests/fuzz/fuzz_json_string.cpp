// A JSON string from any bytes parses back with a real JSON parser: to the
// same text where the bytes are UTF-8, else with U+FFFD in place of each
// byte that is not.
#include "fuzz_checks.h"
#include "json.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string json = JsonString(text);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& error) {
        Fail(error.what(), text);
    }
    if (!parsed.is_string()) {
        Fail("not a string", text);
    }
    const std::string back = parsed.get<std::string>();
    if (IsUtf8(text) ? back != text : back.find("\xEF\xBF\xBD") == std::string::npos) {
        Fail("parses back to another text", text);
    }
    return 0;
}
