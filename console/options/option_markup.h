// The markup an option's help and man text are written in, so that neither
// is raw roff: each line of it is a line of the man page's source, "**x**"
// bold and "*x*" italic; a line changes font at most once (as roff's
// two-font macros do), "~" is a space that never breaks, and "-" before a
// digit a minus. The help shows the same text plain.
#pragma once

#include <optional>
#include <string>

// What is wrong with the markup, if anything: a font left open, a line with
// more than two runs or two of one font, a backslash, or a line that roff
// would read as a request.
std::optional<std::string> MarkupProblem(const std::string& markup);

// The markup as roff, for the man page; throws std::invalid_argument where
// MarkupProblem finds a problem.
std::string MarkupRoff(const std::string& markup);

// The markup as plain text, for the help: the fonts dropped, "~" a space.
std::string MarkupPlain(const std::string& markup);
