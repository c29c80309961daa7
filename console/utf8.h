// UTF-8 as the console twin checks it before showing or writing text.
#pragma once

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence starting at `text[at]` (no
// overlong forms, no surrogates, nothing past U+10FFFF) with its code point
// in `code`; 0 where the bytes there are not one.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, unsigned long& code);
