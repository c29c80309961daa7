// Writes the man page's OPTIONS section, built from the option table, to
// standard output: the build fills it into the page.
#include "command_line.h"

#include <cstdio>

int main()
{
    const std::string roff = ManPageOptions();
    return std::fwrite(roff.data(), 1, roff.size(), stdout) == roff.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
