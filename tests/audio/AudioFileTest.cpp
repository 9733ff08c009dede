/*
 * Checks how sound files are decoded, written and refused. WAV images are built in memory, some
 * with bytes patched afterwards, and handed to DecodeWav, while the round trip goes through a real
 * file with WriteWav and LoadAudioFile. Ogg data is read both from a file and from memory. A
 * refusal is expected as an empty result plus a message in the caller's string, of which the tests
 * match only a fragment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/audio/AudioFile.h"
#include "tests/audio/AudioTestUtil.h"

using namespace vq;

namespace {

// A minimal RIFF/WAVE image with the given format fields and data bytes.
std::vector<std::uint8_t> Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                              const std::vector<std::uint8_t>& data) {
    // The header is always 44 bytes: the fmt chunk's size sits at offset 16, the "data" tag at 36,
    // its size at 40 and the samples from 44. Tests below patch bytes at these offsets, so the
    // layout must not shift.
    std::vector<std::uint8_t> b;
    // Writes the low byte first, as WAV requires: put(8000, 4) gives 0x40, 0x1F, 0, 0.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8, plus the data.
    put(static_cast<std::uint32_t>(36 + data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8u, 4);
    put(static_cast<std::uint32_t>(channels * bits / 8), 2);
    put(bits, 2);
    tag("data");
    put(static_cast<std::uint32_t>(data.size()), 4);
    // No pad byte is added, although RIFF chunks are aligned to even sizes, so pass an even number
    // of data bytes, as the tests here do.
    for (std::uint8_t v : data) b.push_back(v);
    return b;
}

std::filesystem::path TempDir() {
    auto d = std::filesystem::temp_directory_path() / ("vq_audio_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace

TEST(AudioFile, WavRoundTripKeepsFormatAndSamples) {
    // Samples are interleaved, so six values in two channels make three frames; frame 1 is (-0.5,
    // 1.0). Both ends of the range are included.
    std::vector<float> s = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f};
    auto clip = AudioClip::FromFloat("x", 2, 22050, s);
    const auto path = (TempDir() / "round.wav").string();
    std::string error;
    ASSERT_TRUE(WriteWav(path, *clip, &error)) << error;
    auto back = LoadAudioFile(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->name(), "round");
    EXPECT_EQ(back->channels(), 2);
    EXPECT_EQ(back->sampleRate(), 22050);
    ASSERT_EQ(back->samples(), 3);
    // The tolerance is slightly wider than one 16-bit step, 1/32768.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(back->Sample(f, c), clip->Sample(f, c), 1.0f / 32000.0f);
}

// Unsigned 8-bit samples are centred on 128: (192 - 128) / 128 = 0.5 and (96 - 128) / 128 = -0.25.
TEST(AudioFile, DecodesEachPcmEncoding) {
    // 8-bit unsigned, 24-bit and 32-bit signed, 32-bit float: the sample values 0.5 and -0.25.
    const auto u8 = DecodeWav(Wav(1, 1, 8000, 8, {192, 96}), "u8");
    // Low byte first, the samples are 0x400000, or 2^22 / 2^23 = 0.5, and 0xE00000, which is
    // negative as a signed value: -2^21 / 2^23 = -0.25.
    const auto s24 = DecodeWav(Wav(1, 1, 8000, 24, {0, 0, 0x40, 0, 0, 0xE0}), "s24");
    const auto s32 = DecodeWav(Wav(1, 1, 8000, 32, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}), "s32");
    float half = 0.5f, quarter = -0.25f;
    // The floats are copied in the host's byte order, which matches the file format only on a
    // little-endian machine.
    std::vector<std::uint8_t> f(8);
    std::memcpy(f.data(), &half, 4);
    std::memcpy(f.data() + 4, &quarter, 4);
    // Format tag 3 means float. The sample width equals that of the 32-bit integer case, so only
    // the tag tells the two apart.
    const auto f32 = DecodeWav(Wav(3, 1, 8000, 32, f), "f32");
    for (const auto& c : {u8, s24, s32, f32}) {
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->Sample(0, 0), 0.5f, 1e-6f) << c->name();
        EXPECT_NEAR(c->Sample(1, 0), -0.25f, 1e-6f) << c->name();
        EXPECT_NEAR(c->length(), 2.0f / 8000.0f, 1e-7f);
    }
}

TEST(AudioFile, BadInputGivesAClearErrorAndNoClip) {
    const std::vector<std::uint8_t> tone = {0, 0, 0xff, 0x7f};
    auto noData = Wav(1, 1, 8000, 16, tone);
    noData[36] = 'j';  // "data" → "jata": an unknown chunk, then nothing
    auto hugeChunk = Wav(1, 1, 8000, 16, tone);
    hugeChunk[16] = 0xff;  // fmt chunk claims 4 GB
    hugeChunk[17] = hugeChunk[18] = hugeChunk[19] = 0xff;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "not a WAV"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "not a WAV"},
        {"header only", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt"},
        {"no data chunk", noData, "no data"},
        {"truncated fmt", hugeChunk, "truncated"},
        {"five channels", Wav(1, 5, 8000, 16, tone), "channels"},
        {"12-bit", Wav(1, 1, 8000, 12, tone), "unsupported"},
        {"A-law", Wav(6, 1, 8000, 8, tone), "unsupported"},
        {"rate 0", Wav(1, 1, 0, 16, tone), "sample rate"},
        {"no samples", Wav(1, 1, 8000, 16, {}), "no samples"},
    };
    for (const auto& c : cases) {
        // The string is new for each case, so a message left by an earlier one cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(DecodeWav(c.bytes, "bad", &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // The data starts with the Ogg page marker but continues with junk, so the failure has to come
    // from decoding.
    const std::vector<std::uint8_t> fakeOgg = {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(DecodeOgg(fakeOgg, "bad", &error));
    EXPECT_NE(error.find("could not be decoded"), std::string::npos) << error;
    EXPECT_FALSE(LoadAudioFile("no/such/file.ogg", &error));
    EXPECT_NE(error.find("no/such/file.ogg"), std::string::npos) << error;
}

TEST(AudioFile, TruncatedDataChunkKeepsTheSamplesThatArePresent) {
    // A writer that crashed leaves the data size larger than the file.
    auto b = Wav(1, 1, 8000, 16, {0x00, 0x40, 0x00, 0xC0});
    // The data size goes from 4 to 255 while only 4 bytes follow. Unlike the oversized fmt chunk
    // above, this is accepted, and the two whole samples remain; the second is 0xC000, or -16384 /
    // 32768 = -0.5.
    b[40] = 0xff;
    std::string error;
    auto clip = DecodeWav(b, "cut", &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->samples(), 2);
    EXPECT_NEAR(clip->Sample(1, 0), -0.5f, 1e-6f);
}

TEST(AudioFile, DecodesOggVorbis) {
    // 0.25 s of a 440 Hz sine at half scale, 22.05 kHz mono, written by sox.
    std::string error;
    auto clip = LoadAudioFile(std::string(VQ_AUDIO_TEST_DATA) + "/tone440.ogg", &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->sampleRate(), 22050);
    // A quarter second at 22050 Hz is 5512.5 frames, so the length cannot be exact; the tolerance
    // allows about 22 frames.
    EXPECT_NEAR(clip->length(), 0.25f, 0.001f);
    const auto s = clip->ToFloat();
    EXPECT_NEAR(test::ZeroCrossingHz(s, 22050), 440.0, 1.0);
    // Vorbis is lossy, so the peak is only near the original half scale.
    EXPECT_NEAR(test::Peak(s), 0.5, 0.02);

    // The same stream cut in half is still an error or a shorter clip, never a crash.
    std::ifstream in(std::string(VQ_AUDIO_TEST_DATA) + "/tone440.ogg", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() / 2);
    auto half = DecodeOgg(bytes, "half", &error);
    // Either outcome passes, but a clip that does come back must be shorter than the full tone.
    if (half) {
        EXPECT_LT(half->length(), 0.25f);
    }
}
