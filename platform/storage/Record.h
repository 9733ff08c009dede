#pragma once
// JSON for plain records: fields written in declaration order, pretty-printed with four spaces,
// enumerations as integers, booleans as true/false, floats in their shortest exact form.
//
//   struct ChallengeData { int goal = 0; GoalType goalType = GoalType::Login; std::string ChallengeDate; };
//   VQ_RECORD(ChallengeData, goal, goalType, ChallengeDate);
//
//   vq::Result<std::string> text = vq::ToJson(data);   // fails on an infinite or NaN float
//   vq::Result<ChallengeData> back = vq::FromJson<ChallengeData>(text);
//
// List the fields in their declaration order: the macro's order is the file's order. Put VQ_RECORD
// in the record's namespace (it defines functions found by argument-dependent lookup). Supported
// field types: bool, integers, float, double, enumerations, std::string, std::vector<T>,
// std::optional<T> (null when empty), std::map<std::string, T> and other records.
//
// Reading starts from a default-constructed record: members missing from the text keep their
// defaults, unknown members are ignored, and a member of the wrong JSON type (or malformed text) makes
// the whole read fail with an error naming the member's path. Nothing throws to the caller.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/storage/JsonNumber.h"
#include "platform/storage/Result.h"

// --- field list expansion (C++20 __VA_OPT__ recursion, up to 256 fields) -------------------------
#define VQ_REC_PARENS ()
#define VQ_REC_EXPAND(...) VQ_REC_EXPAND4(VQ_REC_EXPAND4(VQ_REC_EXPAND4(VQ_REC_EXPAND4(__VA_ARGS__))))
#define VQ_REC_EXPAND4(...) VQ_REC_EXPAND3(VQ_REC_EXPAND3(VQ_REC_EXPAND3(VQ_REC_EXPAND3(__VA_ARGS__))))
#define VQ_REC_EXPAND3(...) VQ_REC_EXPAND2(VQ_REC_EXPAND2(VQ_REC_EXPAND2(VQ_REC_EXPAND2(__VA_ARGS__))))
#define VQ_REC_EXPAND2(...) VQ_REC_EXPAND1(VQ_REC_EXPAND1(VQ_REC_EXPAND1(VQ_REC_EXPAND1(__VA_ARGS__))))
#define VQ_REC_EXPAND1(...) __VA_ARGS__
#define VQ_REC_FOR_EACH(macro, ...) __VA_OPT__(VQ_REC_EXPAND(VQ_REC_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define VQ_REC_FOR_EACH_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(VQ_REC_FOR_EACH_AGAIN VQ_REC_PARENS(macro, __VA_ARGS__))
#define VQ_REC_FOR_EACH_AGAIN() VQ_REC_FOR_EACH_HELPER
#define VQ_REC_VISIT_FIELD(field) visit(#field, record.field);

// Declares the fields of `Type`, in declaration order.
#define VQ_RECORD(Type, ...)                                                        \
    template <class Record, class Visitor>                                          \
        requires std::is_same_v<std::remove_const_t<Record>, Type>                  \
    inline void VqRecordVisit(Record& record, Visitor&& visit) {                    \
        VQ_REC_FOR_EACH(VQ_REC_VISIT_FIELD, __VA_ARGS__)                            \
    }                                                                               \
    [[maybe_unused]] inline constexpr bool VqIsRecord(const Type*) { return true; }  \
    static_assert(true, "VQ_RECORD is used with a semicolon")

namespace vq {

using ordered_json = nlohmann::ordered_json;

namespace detail {

template <class T>
concept RecordType = requires(const T* p) {
    { VqIsRecord(p) } -> std::same_as<bool>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
ordered_json ToJsonValue(const T& v) {
    if constexpr (RecordType<T>) {
        ordered_json j = ordered_json::object();
        VqRecordVisit(v, [&j](const char* name, const auto& field) { j[name] = detail::ToJsonValue(field); });
        return j;
    } else if constexpr (std::is_same_v<T, bool>) {
        return v;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(v);
    } else if constexpr (std::is_integral_v<T>) {
        return v;
    } else if constexpr (std::is_same_v<T, float>) {
        return ShortestDouble(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v;
    } else if constexpr (IsVector<T>::value) {
        ordered_json a = ordered_json::array();
        for (const auto& e : v) a.push_back(detail::ToJsonValue(e));
        return a;
    } else if constexpr (IsOptional<T>::value) {
        return v ? detail::ToJsonValue(*v) : ordered_json(nullptr);
    } else if constexpr (IsStringMap<T>::value) {
        ordered_json o = ordered_json::object();
        for (const auto& [k, e] : v) o[k] = detail::ToJsonValue(e);
        return o;
    } else {
        static_assert(sizeof(T) == 0, "field type not supported by VQ_RECORD");
    }
}

// Reads `j` into `out`; on a type mismatch returns false and sets `error` ("path: expected ...").
template <class T>
bool FromJsonValue(const ordered_json& j, T& out, const std::string& path, std::string& error);

template <class I>
bool ReadInteger(const ordered_json& j, I& out) {
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
        out = static_cast<I>(u);
        return true;
    }
    if (j.is_number_integer()) {
        auto s = j.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<I>) {
            if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<I>::max()) return false;
        } else {
            if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) return false;
        }
        out = static_cast<I>(s);
        return true;
    }
    return false;
}

inline bool Mismatch(std::string& error, const std::string& path, const char* expected, const ordered_json& j) {
    error = (path.empty() ? std::string("the document") : path) + ": expected " + expected + ", found " +
            std::string(j.type_name());
    return false;
}

template <class T>
bool FromJsonValue(const ordered_json& j, T& out, const std::string& path, std::string& error) {
    if constexpr (RecordType<T>) {
        if (!j.is_object()) return Mismatch(error, path, "an object", j);
        bool ok = true;
        VqRecordVisit(out, [&](const char* name, auto& field) {
            if (!ok) return;
            auto it = j.find(name);
            if (it == j.end()) return;  // keeps the default
            ok = detail::FromJsonValue(*it, field, path.empty() ? std::string(name) : path + "." + name, error);
        });
        return ok;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) return Mismatch(error, path, "true or false", j);
        out = j.get<bool>();
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        if (!ReadInteger(j, raw)) return Mismatch(error, path, "an integer", j);
        out = static_cast<T>(raw);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (!ReadInteger(j, out)) return Mismatch(error, path, "an integer in range", j);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) return Mismatch(error, path, "a number", j);
        // A number beyond the field's range would read as infinity and be written back as null.
        double d = j.get<double>();
        bool fits = std::is_same_v<T, float> ? FitsFloat(d) : std::isfinite(d);
        if (!fits) return Mismatch(error, path, "a number in range", j);
        out = static_cast<T>(d);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) return Mismatch(error, path, "a string", j);
        out = j.get<std::string>();
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) return Mismatch(error, path, "an array", j);
        T result;
        result.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            typename T::value_type e{};
            if (!detail::FromJsonValue(j[i], e, path + "[" + std::to_string(i) + "]", error)) return false;
            result.push_back(std::move(e));
        }
        out = std::move(result);
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type e{};
        if (!detail::FromJsonValue(j, e, path, error)) return false;
        out = std::move(e);
        return true;
    } else if constexpr (IsStringMap<T>::value) {
        if (!j.is_object()) return Mismatch(error, path, "an object", j);
        T result;
        for (auto it = j.begin(); it != j.end(); ++it) {
            typename T::mapped_type e{};
            if (!detail::FromJsonValue(it.value(), e, path + "." + it.key(), error)) return false;
            result.emplace(it.key(), std::move(e));
        }
        out = std::move(result);
        return true;
    } else {
        static_assert(sizeof(T) == 0, "field type not supported by VQ_RECORD");
    }
}

}  // namespace detail

namespace detail {
// The path of the first non-finite float of `v` (JSON has no such number: it would be written as
// null, and the file would no longer read), or nothing.
template <class T>
std::optional<std::string> NonFinite(const T& v, const std::string& path) {
    if constexpr (RecordType<T>) {
        std::optional<std::string> found;
        VqRecordVisit(v, [&](const char* name, const auto& field) {
            if (!found) found = detail::NonFinite(field, path.empty() ? std::string(name) : path + "." + name);
        });
        return found;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v)) return path;
        return std::nullopt;
    } else if constexpr (IsVector<T>::value) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto f = detail::NonFinite(v[i], path + "[" + std::to_string(i) + "]")) return f;
        return std::nullopt;
    } else if constexpr (IsOptional<T>::value) {
        return v ? detail::NonFinite(*v, path) : std::nullopt;
    } else if constexpr (IsStringMap<T>::value) {
        for (const auto& [k, e] : v)
            if (auto f = detail::NonFinite(e, path + "." + k)) return f;
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}
}  // namespace detail

// The record as a JSON value (members in declaration order).
template <detail::RecordType T>
ordered_json ToJsonValue(const T& record) {
    return detail::ToJsonValue(record);
}

// Pretty-printed text, four-space indentation, UTF-8. Strings that are not valid UTF-8 have their
// bad bytes replaced by U+FFFD instead of failing the write. A record holding an infinite or NaN
// float is refused (the error names the member): its file could not be read back.
template <detail::RecordType T>
Result<std::string> ToJson(const T& record) {
    if (auto path = detail::NonFinite(record, std::string()))
        return Result<std::string>::Fail(*path + ": not a finite number");
    return Result<std::string>::Ok(
        detail::ToJsonValue(record).dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

template <detail::RecordType T>
Result<T> FromJsonValue(const ordered_json& j) {
    T record{};
    std::string error;
    if (!detail::FromJsonValue(j, record, std::string(), error)) return Result<T>::Fail(error);
    return Result<T>::Ok(std::move(record));
}

template <detail::RecordType T>
Result<T> FromJson(std::string_view text) {
    ordered_json j = ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return Result<T>::Fail("not valid JSON");
    return FromJsonValue<T>(j);
}

}  // namespace vq
