// The one way the console twin reads a file the user named: whole, at most
// `mostBytes`, "-" for standard input; the system's reason on failure.
#pragma once

#include <cstddef>
#include <string>

bool ReadInputFile(const std::string& path, std::size_t mostBytes, std::string& text, std::string& why);
