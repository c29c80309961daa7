// The program's texts are UTF-8; Windows takes UTF-16.
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
