/*
 * Checks the text formatter, the math helpers, the random generator and the log capture, without
 * an engine fixture. The expected values are chosen at the edges: rounding ties, clamped inputs,
 * range ends and repeated keys.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"

using namespace vq;

TEST(Format, NumberFormsTable) {
    struct Case {
        std::string got, want;
    };
    // Ties go to the even digit, so 2.5 gives 2 and 2.25 gives 2.2. A float prints in its shortest
    // form: 0.1f + 0.2f is the same float as 0.3f and reads 0.3. The D width counts digits without
    // the sign, so -7 becomes -007, and a negative that rounds to zero loses its minus.
    const Case cases[] = {
        {Format("{0}", 1.0f), "1"},
        {Format("{0}", 0.5f), "0.5"},
        {Format("{0}", 19.8f), "19.8"},
        {Format("{0}", 0.1f + 0.2f), "0.3"},
        {Format("{0:F1}", 1.45), "1.4"},  // the binary value is below the half
        {Format("{0:F1}", 1.5f), "1.5"},
        {Format("{0:F0}", 2.5), "2"},
        {Format("{0:F2}", 3), "3.00"},
        {Format("{0:D2}", 5), "05"},
        {Format("{0:D3}", -7), "-007"},
        {Format("{0:00}", 7), "07"},
        {Format("{0:00}", 7.6f), "08"},
        {Format("{0:0.#}", 2.0), "2"},
        {Format("{0:0.#}", 2.25), "2.2"},
        {Format("{0:N0}", 1234567), "1,234,567"},
        {Format("{0:N1}", 1234.56), "1,234.6"},
        {Format("{0} {1}", true, false), "True False"},
        {Format("[{0,4}|{1,-4}]", 12, "ab"), "[  12|ab  ]"},
        {Format("{{x}} {0}", "y"), "{x} y"},
        {Format("Score: {0} x{1:F1}", 120, 1.5f), "Score: 120 x1.5"},
        {Format("{0}", -0.25f), "-0.25"},
        {Format("{0:F1}", -0.04), "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadItemsThrowInvalidArgument) {
    // The cases are, in order: an index with no argument, an unclosed brace, an unknown format
    // letter, and D applied to a value that is not an integer.
    EXPECT_THROW(Format("{1}", 1), std::invalid_argument);
    EXPECT_THROW(Format("{0", 1), std::invalid_argument);
    EXPECT_THROW(Format("{0:Q}", 1), std::invalid_argument);
    EXPECT_THROW(Format("{0:D2}", 1.5), std::invalid_argument);
}

TEST(Mathf, RoundHalfToEvenAndHelpers) {
    // Rounding halves away from zero would give 1 here and 3 for 2.5.
    EXPECT_EQ(Mathf::RoundToInt(0.5f), 0);
    EXPECT_EQ(Mathf::RoundToInt(1.5f), 2);
    EXPECT_EQ(Mathf::RoundToInt(2.5f), 2);
    EXPECT_EQ(Mathf::RoundToInt(-2.5f), -2);
    EXPECT_EQ(Mathf::RoundToInt(2.6f), 3);
    EXPECT_FLOAT_EQ(Mathf::Clamp(5.0f, 0.0f, 1.0f), 1.0f);
    // The factor 2 is clamped to 1, so the result stops at the end value.
    EXPECT_FLOAT_EQ(Mathf::Lerp(0, 10, 2), 10);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 1, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 10, 3), 3);
    // A step of 3 from 9 would overshoot, so the result stops at the target.
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(9, 10, 3), 10);
}

TEST(Random, RangesAndDeterminism) {
    Random::InitState(42);
    std::vector<float> a;
    for (int i = 0; i < 100; ++i) a.push_back(Random::value());
    Random::InitState(42);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Random::value(), a[static_cast<size_t>(i)]);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = Random::Range(0, 3);
        ASSERT_GE(v, 0);
        // The integer range excludes its upper bound, whereas the float range below may return it.
        ASSERT_LT(v, 3);
        seen.insert(v);
        float f = Random::Range(-2.0f, 2.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 2.0f);
        Vector3 p = Random::insideUnitSphere();
        ASSERT_LE(glm::dot(p, p), 1.0f);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Random::Range(5, 5), 5);
}

TEST(Log, CaptureSeesLinesInOrderWithUtf8) {
    LogCapture cap;
    Log::Info("✅ saved {}", 3);
    Log::Warning("⚠ careful");
    Log::WarnOnce("k", "once");
    Log::WarnOnce("k", "once");
    EXPECT_EQ(cap.IndexOf("✅ saved 3"), 0);
    EXPECT_EQ(cap.IndexOf("⚠ careful"), 1);
    // Four calls leave three entries because the second WarnOnce repeats the key.
    EXPECT_EQ(cap.entries().size(), 3u);
    EXPECT_EQ(cap.entries()[1].level, LogLevel::Warning);
}
