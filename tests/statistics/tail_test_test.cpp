// The tail test on known counts and on sleeps made to differ in a few.
#include "tail_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

SleepDistribution Sleeps(std::vector<std::int64_t> ns, bool tallied = false)
{
    SleepDistribution distribution;
    for (const std::int64_t sleep : ns) {
        Tally(distribution.tally, sleep, 1000000);
    }
    std::sort(ns.begin(), ns.end());
    distribution.exact = !tallied;
    if (!tallied) {
        distribution.sortedNs = std::move(ns);
    }
    return distribution;
}

// `count` sleeps of 1 ms late by `lateNs`, `delayed` of them late by `farNs`.
std::vector<std::int64_t> Row(std::size_t count, std::int64_t lateNs, std::size_t delayed, std::int64_t farNs)
{
    std::vector<std::int64_t> ns(count, 1000000 + lateNs);
    for (std::size_t index = 0; index < delayed; ++index) {
        ns[index * (count / std::max<std::size_t>(delayed, 1))] = 1000000 + farNs;
    }
    return ns;
}

// Fisher's tea tasting: 4 of 8 cups marked, 4 drawn.
TEST(FisherUpperTail, TheHypergeometricTail)
{
    EXPECT_NEAR(FisherUpperTail(3, 4, 1, 4), 17.0 / 70.0, 1e-12);
    EXPECT_NEAR(FisherUpperTail(4, 4, 0, 4), 1.0 / 70.0, 1e-12);
    EXPECT_DOUBLE_EQ(FisherUpperTail(0, 4, 4, 4), 1.0);
    // 5 of 200 beyond against none of 200: about a half to the fifth.
    EXPECT_NEAR(FisherUpperTail(5, 200, 0, 200), 0.0303, 0.0005);
    // A large reference: the binomial with the reference's rate.
    EXPECT_LT(FisherUpperTail(16, 1000, 1, 14000), 1e-15);
    EXPECT_GT(FisherUpperTail(16, 1000, 200, 14000), 0.3) << "about 14 expected";
}

TEST(TestTail, ALongerTailIsCountedBeyondTwiceTheReferencesLateness)
{
    const struct {
        const char* name;
        std::vector<std::int64_t> tested;
        std::vector<std::int64_t> reference;
        bool tallied;
        bool longer;
        std::int64_t beyondNs;
        std::uint64_t beyond;
        bool significant; // below 0.01
    } cases[] = {
        // 1.6 % delayed by 4 ms: the p99 lengthens 40-fold though most
        // blocks of 100 hold none of them.
        {"a few far", Row(1000, 60000, 16, 4000000), Row(14000, 60000, 14, 100000), false, true, 3000000, 16, true},
        {"the same", Row(1000, 60000, 5, 100000), Row(14000, 60000, 70, 100000), false, false, 1120000, 0, false},
        // Twice as late is not enough without the counts: 2 of 100 beyond
        // where the reference has 1 of 100.
        {"too few to tell", Row(100, 60000, 2, 4000000), Row(14000, 60000, 140, 4000000), false, true, 3000000, 2,
            false},
        {"tallied", Row(1000, 60000, 16, 4000000), Row(14000, 60000, 14, 100000), true, true, 3000000, 16, true},
        // Under the floor (10 µs) both: never longer.
        {"on time", Row(1000, 2000, 16, 8000), Row(1000, 1000, 10, 3000), false, false, 1020000, 0, false},
    };
    for (const auto& c : cases) {
        const SleepDistribution tested = Sleeps(c.tested, c.tallied);
        const SleepDistribution reference = Sleeps(c.reference, c.tallied);
        const SleepDistribution* const sides[] = {&reference};
        const std::int64_t lateness = *NearestRank(reference, 99) - 1000000;
        const std::optional<TailTest> test = TestTail(tested, sides, lateness, 1000000, 10000);
        ASSERT_TRUE(test.has_value()) << c.name;
        EXPECT_EQ(test->longer, c.longer) << c.name;
        EXPECT_NEAR(static_cast<double>(test->beyondNs), static_cast<double>(c.beyondNs), 1000) << c.name;
        EXPECT_EQ(test->beyond, c.beyond) << c.name;
        EXPECT_EQ(test->count, c.tested.size()) << c.name;
        EXPECT_EQ(test->referenceCount, c.reference.size()) << c.name;
        EXPECT_EQ(test->pValue < 0.01, c.significant) << c.name << ": p " << test->pValue;
    }
}

TEST(TestTail, SeveralReferencesCountTogetherAndTooFewSleepsCannotTell)
{
    const SleepDistribution tested = Sleeps(Row(1000, 60000, 16, 4000000));
    const SleepDistribution a = Sleeps(Row(1000, 60000, 1, 4000000));
    const SleepDistribution b = Sleeps(Row(1000, 60000, 2, 4000000));
    const SleepDistribution* const both[] = {&a, &b};
    const std::optional<TailTest> test = TestTail(tested, both, 60000, 1000000, 10000);
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->referenceCount, 2000u);
    EXPECT_EQ(test->referenceBeyond, 3u);
    EXPECT_NEAR(test->pValue, FisherUpperTail(16, 1000, 3, 2000), 1e-15);

    const SleepDistribution few = Sleeps(Row(99, 60000, 16, 4000000));
    EXPECT_FALSE(TestTail(few, both, 60000, 1000000, 10000).has_value()) << "99 sleeps support no p99";
    const SleepDistribution* const none[] = {&few};
    EXPECT_FALSE(TestTail(tested, none, 60000, 1000000, 10000).has_value()) << "nor as the reference";
}

} // namespace
