#pragma once
// Floats in our JSON files are written with the fewest digits that read back to the same float
// ("0.1", not "0.10000000149011612"), so the files stay readable and round-trip exactly.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vq::detail {

// The double whose shortest text is the float's shortest text.
inline double ShortestDouble(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return std::strtod(buf, nullptr);
}

// Whether a finite double converts to a finite float (what the conversion rounds to FLT_MAX counts:
// the writer's shortest text of FLT_MAX reads back slightly above it). Values beyond the midpoint
// between FLT_MAX and 2^128 would round to infinity, and converting them is undefined behaviour.
inline bool FitsFloat(double d) {
    return std::isfinite(d) && std::fabs(d) < std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
}

}  // namespace vq::detail
