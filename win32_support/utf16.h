// The program's texts are UTF-8; Windows takes and gives UTF-16.
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
