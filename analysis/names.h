// The names of the ways measured: a mechanism's as a condition's scope
// matches it, a way's in a baseline ("timerfd@cpu3"), a CPU's in a sentence
// and in a scope ("cpu3"), and a loaded twin's (NAME + LoadedSuffix).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct MechanismResult;

// The name a condition's mechanism scope matches: the mechanism's, the
// classic one's for the test run's own Sleep.
std::string MechanismName(const MechanismResult& mechanism);

// A way's name in a baseline: its mechanism's, with "@cpu3" after it for a
// CPU measured with the others at once (--cpus), so that each CPU is kept
// and compared on its own.
std::string BaselineName(const MechanismResult& mechanism);
std::string BaselineName(const std::string& way, std::optional<std::uint32_t> cpu);

// A CPU as a sentence names it: "CPU 3".
std::string CpuName(const MechanismResult& result);

// A CPU as a condition's scope and a baseline row's name write it: "cpu3"
// (numbered as --cpus numbers them, no leading zero, at most four digits).
std::string CpuScopeText(std::uint32_t cpu);
bool ParseCpuScope(const std::string& text, std::uint32_t& cpu);

// Whether a way of sleeping was measured beside the load threads; whether a
// name is such a twin's (NAME + LoadedSuffix).
bool Loaded(const MechanismResult& mechanism);
bool IsLoadedName(const std::string& name);
inline constexpr const char* LoadedSuffix = "-loaded";
