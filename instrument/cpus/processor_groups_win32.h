// Windows numbers a CPU within its processor group; the program numbers
// them across groups, each group's active CPUs after the last group's, as
// --cpus and the reports count them. Before Windows 7 there is one group.
#pragma once

#include <cstdint>

// The first CPU of `group`, as the program numbers them.
std::uint32_t FirstCpuOfGroup(std::uint16_t group);
// The group of `cpu` and its number within it; false beyond the last group.
bool GroupOfCpu(std::uint32_t cpu, std::uint16_t& group, std::uint8_t& number);
