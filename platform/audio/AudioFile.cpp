/*
 * Turns WAV and Ogg Vorbis bytes into clips and writes clips back as 16-bit WAV. LoadAudioFile
 * reads the whole file, picks a decoder by its first four bytes and puts the path in front of the
 * decoder's error. The decoders check channel count, sample rate and whole frames themselves
 * before calling the AudioClip factories, which would throw on bad values. Failures leave through
 * Fail, which stores the reason if the caller asked for one and returns null.
 */
#include "platform/audio/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

// libstb.so carries the decoder; this only declares it (without the macro the header would also
// compile a second copy of the implementation into this file).
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace vq {

namespace {

AudioClipPtr Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return nullptr;
}

// Assembles the value byte by byte in little-endian order, so neither the host's byte order nor
// the pointer's alignment matters. U16 does the same.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // A leading dot is not taken as an extension: "a/b.tar.gz" gives "b.tar", but ".wav" stays
    // ".wav".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

}  // namespace

// Walks the chunks until "data", skipping unknown ones, then checks the format and converts.
// 16-bit audio stays 16-bit; the other encodings become floats.
AudioClipPtr DecodeWav(std::span<const std::uint8_t> b, std::string name, std::string* error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAV file (no RIFF/WAVE header)");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    bool haveFmt = false;
    std::size_t pos = 12;
    // Goes on only while a full 8-byte chunk header remains, so the tag and size can be read.
    while (pos + 8 <= b.size()) {
        const std::uint8_t* chunk = b.data() + pos;
        const std::uint32_t size = U32(chunk + 4);
        const std::size_t avail = b.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below need 16 bytes of chunk body, all present in the buffer.
            if (size < 16 || size > avail) return Fail(error, "WAV fmt chunk is truncated");
            format = U16(chunk + 8);
            channels = U16(chunk + 10);
            rate = U32(chunk + 12);
            bits = U16(chunk + 22);
            // The real format code is in the first two bytes of the sub-format field, 24 bytes
            // into the chunk body; the size test makes sure they belong to this chunk.
            if (format == 0xFFFE && size >= 40) format = U16(chunk + 8 + 24);  // WAVE_FORMAT_EXTENSIBLE
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            // Writers that stream (and crashed ones) leave the size unset or too large: take what is there.
            dataSize = std::min<std::size_t>(size, avail);
            // Ends the walk, so a fmt chunk has to come before the data to be seen.
            break;
        }
        if (size > avail) break;
        // Chunks are padded to an even length that the size field leaves out: a 5-byte body
        // advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1u);
    }
    if (!haveFmt) return Fail(error, "WAV file has no fmt chunk");
    if (!data) return Fail(error, "WAV file has no data chunk");
    if (channels != 1 && channels != 2)
        return Fail(error, "WAV file has " + std::to_string(channels) + " channels (1 or 2 supported)");
    if (rate < 8000 || rate > 192000) return Fail(error, "WAV sample rate out of range: " + std::to_string(rate));
    const bool isFloat = format == 3;
    if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(isFloat && bits == 32))
        return Fail(error, "unsupported WAV encoding (format " + std::to_string(format) + ", " +
                               std::to_string(bits) + " bits)");
    // The encoding check above leaves only 8, 16, 24 or 32 bits, so this is 1 to 4 and the
    // division below cannot be by zero.
    const std::size_t bytesPer = bits / 8u;
    // Integer division drops a partial sample, then a partial frame: 10 bytes of 16-bit stereo are
    // 5 samples, cut to 4.
    const std::size_t count = dataSize / bytesPer / channels * channels;
    if (count == 0) return Fail(error, "WAV file has no samples");
    if (bits == 16) {
        std::vector<std::int16_t> s(count);
        for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::int16_t>(U16(data + 2 * i));
        return AudioClip::FromInt16(std::move(name), channels, static_cast<int>(rate), std::move(s));
    }
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + i * bytesPer;
        float v = 0.0f;
        if (isFloat) {
            std::uint32_t u = U32(p);
            std::memcpy(&v, &u, 4);
            // Has to come before the clamp, which lets NaN through.
            if (!std::isfinite(v)) v = 0.0f;
            v = std::clamp(v, -1.0f, 1.0f);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1 and 255 about
            // 0.992.
            v = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        } else if (bits == 24) {
            // Placed in the top three bytes so that the sign bit lands in bit 31 and no separate
            // sign extension is needed. 0x400000 becomes 0x40000000, which is 0.5 after the
            // division.
            const std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                             static_cast<std::uint32_t>(p[1]) << 16 |
                                                             static_cast<std::uint32_t>(p[2]) << 24);
            v = static_cast<float>(x) / 2147483648.0f;
        } else {
            v = static_cast<float>(static_cast<std::int32_t>(U32(p))) / 2147483648.0f;
        }
        s[i] = v;
    }
    return AudioClip::FromFloat(std::move(name), channels, static_cast<int>(rate), std::move(s));
}

AudioClipPtr DecodeOgg(std::span<const std::uint8_t> b, std::string name, std::string* error) {
    if (b.size() < 4 || std::memcmp(b.data(), "OggS", 4) != 0) return Fail(error, "not an Ogg file (no OggS header)");
    // The decoder takes the length as an int.
    if (b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return Fail(error, "Ogg file too large");
    int channels = 0, rate = 0;
    short* out = nullptr;
    const int frames = stb_vorbis_decode_memory(b.data(), static_cast<int>(b.size()), &channels, &rate, &out);
    if (frames <= 0 || !out) {
        std::free(out);
        return Fail(error, "Ogg Vorbis stream could not be decoded");
    }
    // Frames count samples per channel, so the buffer holds frames * channels values. The max
    // keeps a negative channel count from turning into a huge size.
    std::vector<std::int16_t> s(out, out + static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(channels, 0)));
    // The decoder allocated this buffer with malloc. It is released once copied, before the checks
    // below can return.
    std::free(out);
    if (channels != 1 && channels != 2)
        return Fail(error, "Ogg file has " + std::to_string(channels) + " channels (1 or 2 supported)");
    if (rate < 8000 || rate > 192000) return Fail(error, "Ogg sample rate out of range: " + std::to_string(rate));
    return AudioClip::FromInt16(std::move(name), channels, rate, std::move(s));
}

AudioClipPtr LoadAudioFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open " + path);
    // The stream-buffer iterators take bytes unformatted, so whitespace is kept. The extra
    // parentheses stop this from parsing as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    AudioClipPtr clip;
    // Whatever does not start with "OggS" goes to the WAV decoder, so an unknown file type is
    // reported as not being WAV.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) clip = DecodeOgg(bytes, BaseName(path), &why);
    else clip = DecodeWav(bytes, BaseName(path), &why);
    if (!clip) return Fail(error, path + ": " + why);
    return clip;
}

// Builds the whole file in memory before opening the path. The 44 bytes in front are the RIFF
// header (12), the fmt chunk (24) and the data chunk header (8).
bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error) {
    const auto count = static_cast<std::size_t>(clip.samples()) * static_cast<std::size_t>(clip.channels());
    const auto dataBytes = static_cast<std::uint32_t>(count * 2);
    std::vector<std::uint8_t> out(44 + count * 2);
    // Shared write position of the three helpers below, so their calls must follow the file layout
    // exactly.
    std::size_t at = 0;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::uint16_t v) {
        out[at++] = static_cast<std::uint8_t>(v);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(t[i]);
    };
    const auto ch = static_cast<std::uint16_t>(clip.channels());
    const auto rate = static_cast<std::uint32_t>(clip.sampleRate());
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
    // samples.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(ch);
    put32(rate);
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    put32(rate * ch * 2);
    put16(static_cast<std::uint16_t>(ch * 2));
    put16(16);
    tag("data");
    put32(dataBytes);
    for (std::int64_t f = 0; f < clip.samples(); ++f)
        for (int c = 0; c < clip.channels(); ++c) {
            const float v = std::clamp(clip.Sample(f, c), -1.0f, 1.0f);
            // Scaling by 32767 keeps +1 within 16 bits; -1 becomes -32767.
            put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))));
        }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) {
        if (error) *error = "write failed: " + path;
        return false;
    }
    return true;
}

}  // namespace vq
