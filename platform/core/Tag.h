#pragma once
// The tag of a scene object, and the engine's index of tagged objects.
//
// A tag reads and compares like a string and is set by plain assignment (`obj->tag = "Asteroid"`).
// Every assignment also moves the object between the index's lists, and a freed object leaves its
// list, so a per-frame lookup of one tag costs the size of that tag's list, not a walk over the
// whole scene.
#include <fmt/core.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class SceneObject;

class Tag {
public:
    static constexpr std::string_view kUntagged = "Untagged";

    Tag(const Tag&) = delete;
    Tag& operator=(const Tag& other) { return *this = std::string_view(other.value_); }
    Tag& operator=(std::string_view value);
    Tag& operator=(const std::string& value) { return *this = std::string_view(value); }
    Tag& operator=(const char* value) { return *this = std::string_view(value); }

    // Reads as the string it holds. (One conversion only, so that calls overloaded on std::string
    // and std::string_view stay unambiguous; use str() where a string_view is wanted.)
    const std::string& str() const { return value_; }
    operator const std::string&() const { return value_; }
    const char* c_str() const { return value_.c_str(); }
    std::size_t size() const { return value_.size(); }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const Tag& a, std::string_view b) { return a.value_ == b; }
    friend bool operator==(const Tag& a, const Tag& b) { return a.value_ == b.value_; }
    friend std::string operator+(const Tag& a, std::string_view b) { return a.value_ + std::string(b); }
    friend std::string operator+(std::string_view a, const Tag& b) { return std::string(a) + b.value_; }

private:
    friend class SceneObject;
    explicit Tag(SceneObject* owner) : owner_(owner) {}

    SceneObject* owner_;
    std::string value_{kUntagged};
};

std::ostream& operator<<(std::ostream& os, const Tag& tag);

// Every object carrying `tag`, in the order they received it. Includes inactive objects and those
// whose destruction is pending (they leave when freed); callers filter as they need. The list
// belongs to the engine and changes when a tag is set or an object is freed, so do not hold it
// across such changes. "Untagged" objects are not indexed (an empty list).
const std::vector<SceneObject*>& ObjectsWithTag(std::string_view tag);

}  // namespace vq

// Log lines format a tag as its text ("{}" only).
template <>
struct fmt::formatter<vq::Tag> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Context>
    auto format(const vq::Tag& tag, Context& ctx) const {
        auto out = ctx.out();
        for (char c : tag.str()) *out++ = c;
        return out;
    }
};
