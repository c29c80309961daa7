// CPU lists as text.
#include "cpu_list.h"

#include <algorithm>

// Turns CPU lists into text and back. Writing folds runs of consecutive numbers into ranges;
// reading splits at commas, checks each number through one bounded digit parser, expands ranges
// into a local list, then sorts it and drops repeats, so text written from an ascending list
// without repeats reads back the same if its CPUs are within the limit.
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

std::string CpusText(const std::vector<std::uint32_t>& cpus)
{
    return (cpus.size() == 1 ? "CPU " : "CPUs ") + CpuListText(cpus);
}

namespace {

// A CPU's number: 1 to 5 digits, at most `maxCpu`.
bool CpuNumber(const std::string& text, std::uint32_t maxCpu, std::uint32_t& number)
{
    // Five digits reach at most 99999, so neither the sum below nor a caller's stepping by a
    // stride can overflow 32 bits.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    number = value;
    return value <= maxCpu;
}

} // namespace

bool ParseCpuList(const std::string& text, std::uint32_t maxCpu, std::vector<std::uint32_t>& cpus)
{
    std::vector<std::uint32_t> listed;
    // Reaching text.size() still yields one item, so empty text or a trailing comma gives an empty
    // item, which CpuNumber refuses.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(',', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string item = text.substr(at, end - at);
        const std::size_t dash = item.find('-');
        const std::size_t colon = item.find(':');
        // A stride needs a range before it: "4:2" is refused here, which also keeps colon - dash -
        // 1 below from wrapping.
        if (colon != std::string::npos && (dash == std::string::npos || colon < dash)) {
            return false;
        }
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint32_t stride = 1;
        if (!CpuNumber(item.substr(0, dash), maxCpu, first)) {
            return false;
        }
        last = first;
        if (dash != std::string::npos &&
            (!CpuNumber(item.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1),
                 maxCpu, last) ||
                last < first)) {
            return false;
        }
        if (colon != std::string::npos && (!CpuNumber(item.substr(colon + 1), maxCpu, stride) || stride == 0)) {
            return false;
        }
        // The range's end is listed only if the stride lands on it: "0-5:2" gives 0, 2, 4.
        for (std::uint32_t cpu = first; cpu <= last; cpu += stride) {
            listed.push_back(cpu);
        }
        at = end + 1;
    }
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    // Assigned only once every item has parsed, so a refused list leaves the caller's `cpus` as it
    // was.
    cpus = std::move(listed);
    return true;
}
