// The ways' names, written and read.
#include "names.h"

#include "row_figures.h"
#include "whole_number.h"

// Builds the text that names a measured way or a CPU, and reads a CPU scope back. The names are
// layered: a baseline key is the mechanism's name plus "@" and the CPU's scope, and a result
// without a mechanism falls back to the classic name first. Whether a way ran loaded is told from
// the end of that same name.
std::string MechanismName(const MechanismResult& mechanism)
{
    return mechanism.mechanism != nullptr ? mechanism.mechanism->name : ClassicMechanism;
}

std::string BaselineName(const MechanismResult& mechanism)
{
    return BaselineName(MechanismName(mechanism), mechanism.cpu);
}

std::string BaselineName(const std::string& way, std::optional<std::uint32_t> cpu)
{
    return way + (cpu ? "@" + CpuScopeText(*cpu) : std::string());
}

std::string CpuName(const MechanismResult& result)
{
    return result.cpu ? "CPU " + std::to_string(*result.cpu) : std::string("the measuring thread");
}

std::string CpuScopeText(std::uint32_t cpu)
{
    return "cpu" + std::to_string(cpu);
}

bool ParseCpuScope(const std::string& text, std::uint32_t& cpu)
{
    constexpr std::size_t prefix = 3;
    // substr throws when its start lies past the end, so shorter text gets an empty number.
    const std::string number = text.size() > prefix ? text.substr(prefix) : std::string();
    std::uint64_t parsed = 0;
    // Written one way only: no leading zero.
    if (text.compare(0, prefix, "cpu") != 0 || (number.size() > 1 && number.front() == '0') ||
        !ParseWhole(number, 4, 0, 9999, parsed)) {
        return false;
    }
    cpu = static_cast<std::uint32_t>(parsed);
    return true;
}

bool IsLoadedName(const std::string& name)
{
    const std::string suffix = LoadedSuffix;
    // The suffix alone is no loaded name.
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Loaded(const MechanismResult& mechanism)
{
    return IsLoadedName(MechanismName(mechanism));
}
