// The shared codecs against published vectors (RFC 4648's base64 test strings, FNV's own check
// values) and the texts the wire formats rely on.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Codec.h"

namespace {

using namespace vq::codec;

TEST(Codec, PercentEncodingKeepsOnlyUnreservedCharacters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc-_.~09XYZ", "abc-_.~09XYZ"},
        {"a b", "a%20b"},
        {"50%/x?y=z&w+", "50%25%2Fx%3Fy%3Dz%26w%2B"},
        {"é", "%C3%A9"},  // UTF-8 bytes, upper-case hex
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
        ASSERT_TRUE(PercentDecode(c.out).has_value()) << c.out;
        EXPECT_EQ(*PercentDecode(c.out), c.in) << c.out;
    }
}

TEST(Codec, PercentDecodingTakesEitherCaseAndRefusesBrokenEscapes) {
    EXPECT_EQ(PercentDecode("%c3%A9"), "é");
    EXPECT_EQ(PercentDecode("a+b"), "a+b");
    EXPECT_EQ(PercentDecode("a+b", true), "a b");
    for (const char* bad : {"%", "%4", "ab%", "%zz", "%4g", "x%%41"}) EXPECT_FALSE(PercentDecode(bad).has_value()) << bad;
}

TEST(Codec, Base64MatchesTheStandardVectorsInBothAlphabets) {
    // RFC 4648 section 10, then bytes that differ between the alphabets (62 and 63).
    struct Case {
        std::string in, standard, url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
        {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64(c.in), c.standard);
        EXPECT_EQ(Base64Url(c.in), c.url);
        EXPECT_EQ(FromBase64(c.standard), c.in) << c.standard;
        EXPECT_EQ(FromBase64(c.url), c.in) << c.url;  // the lenient reader takes both
        EXPECT_EQ(FromBase64(c.url, Base64Accepts::Url), c.in) << c.url;
    }
}

TEST(Codec, Base64ReadersRefuseWhatNoEncoderWrites) {
    for (const char* bad : {"Zm9v!", "Zm 9v", "Z", "Zm9vY", "Zm9v\n"}) EXPECT_FALSE(FromBase64(bad).has_value()) << bad;
    // The strict reader of tokens: the URL alphabet only, unpadded.
    for (const char* bad : {"+/+/", "Zg==", "Zm9vY"})
        EXPECT_FALSE(FromBase64(bad, Base64Accepts::Url).has_value()) << bad;
}

TEST(Codec, Fnv1a64MatchesTheReferenceValues) {
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
    // Another basis is where the hash starts: the empty text hashes to it.
    EXPECT_EQ(Fnv1a64("", 1469598103934665603ULL), 1469598103934665603ULL);
    EXPECT_NE(Fnv1a64("a", 1469598103934665603ULL), Fnv1a64("a"));
    static_assert(Fnv1a64("a") == 0xaf63dc4c8601ec8cULL, "usable at compile time");
}

}  // namespace
