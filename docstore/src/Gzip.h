#pragma once
// Answers compressed for clients that accept gzip (as the hosted service's are): a board page of a
// hundred documents is a fifth of its size on the wire. Only answers worth it are compressed.
#include <memory>
#include <string>
#include <string_view>

namespace vq::docstore {

// Whether an Accept-Encoding header value accepts gzip (a "gzip" coding, or "*", without q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

// The smallest answer compressed; below it the header costs about what compression saves.
inline constexpr std::size_t kMinGzipBytes = 1024;

// A whole body in the gzip format.
std::string GzipWhole(std::string_view body);

// A body compressed as it is produced, part by part: each call gives the compressed bytes of the
// part (flushed, so a streamed answer reaches the client as it goes); `last` ends the stream.
class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;
    void Add(std::string_view part, bool last, std::string& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vq::docstore
