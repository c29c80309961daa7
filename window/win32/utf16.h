#pragma once

#include <string>

// The program's texts are UTF-8; Windows takes UTF-16.
std::wstring Widen(const std::string& utf8);
