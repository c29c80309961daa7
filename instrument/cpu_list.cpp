// CPU lists as text.
#include "cpu_list.h"

// Walks the list once, folding each run of consecutive numbers into first-last: 0,2,3,4 gives
// "0,2-4", two neighbours 2,3 give "2-3", and an empty list gives empty text.
std::string CpuListText(const std::vector<std::uint32_t>& cpus)
{
    std::string text;
    for (std::size_t at = 0; at < cpus.size();) {
        std::size_t last = at;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) {
            ++last;
        }
        text += at == 0 ? "" : ",";
        text += std::to_string(cpus[at]);
        if (last > at) {
            text += "-" + std::to_string(cpus[last]);
        }
        at = last + 1;
    }
    return text;
}
