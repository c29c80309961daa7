// What a report's context says of the system: whether this Windows keeps a
// timer request per process.
#include "result.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Windows 10 2004 (build 19041) and later keep a timer request per process.
TEST(PerProcessTimerRequests, ReadFromTheVersion)
{
    const struct {
        const char* os;
        const char* version;
        std::optional<bool> perProcess;
    } cases[] = {
        {"Windows", "6.1.7601", false},
        {"Windows", "10.0.18363", false},
        {"Windows", "10.0.19041", true},
        {"Windows", "10.0.22631", true},
        {"Windows", "10.0", std::nullopt},
        {"Windows", "10..19041", std::nullopt},
        {"Linux", "10.0.19041", std::nullopt},
    };
    for (const auto& c : cases) {
        SystemFacts facts;
        facts.os = c.os;
        facts.version = c.version;
        EXPECT_EQ(PerProcessTimerRequests(facts), c.perProcess) << c.os << " " << c.version;
    }
}

} // namespace
