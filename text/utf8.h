// UTF-8 as the console twin checks it before showing or writing text.
#pragma once

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence starting at `text[at]` (no
// overlong forms, no surrogates, nothing past U+10FFFF) with its code point
// in `code`; 0 where the bytes there are not one.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, unsigned long& code);

// How many terminal columns the text takes: two for each East Asian wide
// character, one for every other code point.
std::size_t Columns(const std::string& text);

// The text wrapped at spaces so that no line passes `width` columns (a word
// longer than a line stands alone); lines after the first begin with
// `indent`. Each line ends with "\n".
std::string Wrapped(const std::string& text, std::size_t width = 80, const std::string& indent = "");
