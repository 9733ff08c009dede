#pragma once
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/Format.h"

namespace bridge {

// The text of a label showing one number, formatted again only when the number (or the format)
// changes: score, time and combo labels are set every frame and change a few times a second.
template <class T>
class NumberText {
public:
    const std::string& Of(std::string_view format, const T& value) {
        if (!made_ || value != value_ || SignBit(value) != SignBit(value_) || format != format_) {
            text_ = vq::Format(format, value);
            value_ = value;
            format_.assign(format);
            made_ = true;
        }
        return text_;
    }

private:
    // 0 and -0 compare equal but may print differently.
    static bool SignBit(const T& v) {
        if constexpr (std::is_floating_point_v<T>) return std::signbit(v);
        else return false;
    }
    bool made_ = false;
    T value_{};
    std::string format_;
    std::string text_;
};

}  // namespace bridge
