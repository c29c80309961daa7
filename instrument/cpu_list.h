// A list of CPUs as people and the kernel's cpulist files write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "0,2-15" for CPUs in ascending order.
std::string CpuListText(const std::vector<std::uint32_t>& cpus);
