// Writes a section of the man page built from the option table to standard
// output, SYNOPSIS or OPTIONS as the argument names it: the build fills it
// into the page.
#include "command_line.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string section = argc == 2 ? argv[1] : "";
    if (section != "SYNOPSIS" && section != "OPTIONS") {
        std::fputs("usage: man_page_options SYNOPSIS|OPTIONS\n", stderr);
        return 2;
    }
    const std::string roff = section == "SYNOPSIS" ? ManPageSynopsis() : ManPageOptions();
    return std::fwrite(roff.data(), 1, roff.size(), stdout) == roff.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
