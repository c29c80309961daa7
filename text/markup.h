// Text put into the markup the program writes (SVG, HTML): escaped so that
// no character of a name or a message can end an element or an attribute.
#pragma once

#include <string>

// &, <, > and both quotes as entities; the rest as is (UTF-8 passes).
std::string MarkupEscaped(const std::string& text);
