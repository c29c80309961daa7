// The one way the console twin reads a file the user named: whole, at most
// `mostBytes`, "-" for standard input; the system's reason on failure.
#pragma once

#include <cstddef>
#include <string>

bool ReadInputFile(const std::string& path, std::size_t mostBytes, std::string& text, std::string& why);
// Whether `path` names a FIFO (a pipe), which a read waits on until a writer
// opens it and ends only as the writer closes it ("-" is not asked about).
bool InputIsFifo(const std::string& path);
