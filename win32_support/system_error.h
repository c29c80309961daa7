// A Windows error code as people read it: the number and the system's own
// text, in the user's language (FormatMessageW).
#pragma once

#include <cstdint>
#include <string>

// "system error 126: The specified module could not be found." (UTF-8).
std::string SystemErrorText(std::uint32_t code);
