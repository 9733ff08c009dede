/*
 * Decides from a request header whether a client takes gzip, and compresses answers either in
 * parts or whole. GzipStream keeps one zlib stream across its Add calls, the last of which must
 * pass `last` to write the trailer; GzipWhole does this in a single call.
 */
#include "Gzip.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace vq::docstore {

namespace {
bool SameCoding(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

bool AcceptsGzip(std::string_view header) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        // The header is moved on before the item is judged, so each `continue` goes to the next
        // one.
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const auto semi = item.find(';');
        const std::string_view coding = TrimBlanks(item.substr(0, semi));
        if (!SameCoding(coding, "gzip") && coding != "*") continue;
        if (semi == std::string_view::npos) return true;
        // "q=0" (or 0.0, 0.00, 0.000) refuses the coding; any other weight accepts it.
        std::string_view params = TrimBlanks(item.substr(semi + 1));
        if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
            std::string_view q = TrimBlanks(params.substr(2));
            bool zero = !q.empty() && q[0] == '0';
            // Stays true only while the rest is dots and zeros, so "0.5" stops at the 5 and
            // accepts.
            for (std::size_t i = 1; zero && i < q.size(); ++i) zero = q[i] == '.' || q[i] == '0';
            if (zero) continue;
        }
        return true;
    }
    return false;
}

struct GzipStream::State {
    // Zeroed so that zlib finds null allocator hooks and uses its own.
    z_stream z{};
};

GzipStream::GzipStream() : s_(std::make_unique<State>()) {
    // 15 + 16: a gzip header and trailer around the deflate stream; level 6 is zlib's own default.
    if (deflateInit2(&s_->z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start compressing an answer");
}

GzipStream::~GzipStream() { deflateEnd(&s_->z); }

void GzipStream::Add(std::string_view part, bool last, std::string& out) {
    z_stream& z = s_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    z.avail_in = static_cast<uInt>(part.size());
    // A sync flush pushes out everything given so far, so the receiver can decode each part as it
    // arrives.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    char buf[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = deflate(&z, flush);
        // Z_BUF_ERROR is let through: it only means there was nothing left to do, as when the last
        // round filled the buffer exactly.
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("cannot compress an answer");
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
}

std::string GzipWhole(std::string_view body) {
    GzipStream g;
    std::string out;
    out.reserve(body.size() / 4 + 64);
    g.Add(body, true, out);
    return out;
}

}  // namespace vq::docstore
