#pragma once
// RFC 3339 times in UTC. Stored times are microseconds since the Unix epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::docstore {

struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::int32_t nanos = 0;    // 0 .. 999,999,999
};

// "2025-06-15T10:20:30.123456Z": six fractional digits (createTime, updateTime).
std::string FormatMicros(std::int64_t micros);
// The protobuf form of a timestamp value: 0, 3 or 6 fractional digits, as few as keep it exact.
std::string FormatTimestampValue(std::int64_t micros);
// Parses "yyyy-mm-ddThh:mm:ss[.f{1,9}](Z|±hh:mm)" for years 0001..9999; nullopt when malformed.
std::optional<Timestamp> ParseTimestamp(std::string_view text);
// Microseconds since the epoch, truncating below a microsecond.
inline std::int64_t ToMicros(const Timestamp& t) { return t.seconds * 1000000 + t.nanos / 1000; }

}  // namespace vq::docstore
