// A list of CPUs as people and the kernel's cpulist files write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "0,2-15" for CPUs in ascending order.
std::string CpuListText(const std::vector<std::uint32_t>& cpus);
// The same named for a sentence: "CPU 14", "CPUs 0,2-15".
std::string CpusText(const std::vector<std::uint32_t>& cpus);

// A CPU list as taskset -c and the kernel's cpulist files write it: CPUs and
// ranges ("0,2-5"), a range with a stride ("0-14:2"), in any order, each CPU
// at most `maxCpu`; `cpus` ascending, each once however often it is named.
// False for anything else (an empty list too).
bool ParseCpuList(const std::string& text, std::uint32_t maxCpu, std::vector<std::uint32_t>& cpus);
