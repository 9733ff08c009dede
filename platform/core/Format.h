#pragma once
// Composite formatting with the game's number forms: "{0}", "{0:F1}", "{0:D2}", "{0:00}", "{0:N0}",
// "{0,5}", shortest round-trip decimals for floats ("1", "0.5", "19.8"), "True"/"False" for bools.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vq {

using FormatArg = std::variant<std::int64_t, double, float, bool, std::string>;

std::string FormatComposite(std::string_view format, const std::vector<FormatArg>& args);

namespace detail {
inline FormatArg ToFormatArg(bool v) { return v; }
inline FormatArg ToFormatArg(float v) { return v; }
inline FormatArg ToFormatArg(double v) { return v; }
inline FormatArg ToFormatArg(const char* v) { return std::string(v); }
inline FormatArg ToFormatArg(std::string_view v) { return std::string(v); }
inline FormatArg ToFormatArg(const std::string& v) { return v; }
template <class T>
    requires std::is_integral_v<T>
FormatArg ToFormatArg(T v) {
    return static_cast<std::int64_t>(v);
}
}  // namespace detail

template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return FormatComposite(format, std::vector<FormatArg>{detail::ToFormatArg(args)...});
}

// One value, the way "{0}" shows it.
std::string ToText(float v);
std::string ToText(double v);
inline std::string ToText(bool v) { return v ? "True" : "False"; }
inline std::string ToText(int v) { return std::to_string(v); }

}  // namespace vq
