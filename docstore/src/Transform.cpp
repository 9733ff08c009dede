/*
 * Turns one field transform of a request into a checked FieldTransform and applies it to a
 * document's fields. ParseFieldTransform validates the shape and makes the operand canonical, so
 * ApplyTransform uses the operand's type without checking it again. ApplyTransform looks up the
 * current value, works out the new one, stores it with SetField and returns the result to report.
 * The helpers rely on a value being an object whose first key names its type.
 */
#include "Transform.h"

#include "ApiError.h"
#include "Time.h"
#include "ValueOrder.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vq::docstore {
namespace {

// Null stands for an absent field, so the result of a lookup can be passed straight in.
bool IsNumberValue(const Json* v) {
    if (!v) return false;
    const auto& k = v->begin().key();
    return k == "integerValue" || k == "doubleValue";
}

bool IsIntegerValue(const Json& v) { return v.begin().key() == "integerValue"; }
// Integers are carried as decimal text, which keeps all 64 bits: 9007199254740993 would lose its
// last digit as a double.
std::int64_t IntegerOf(const Json& v) { return std::stoll(v.begin().value().get_ref<const std::string&>()); }

// Infinities and NaN are held as text, as JSON has no number for them. Text other than the two
// infinities reads as NaN.
double NumberAsDouble(const Json& v) {
    if (IsIntegerValue(v)) return static_cast<double>(IntegerOf(v));
    const Json& p = v.begin().value();
    if (p.is_string()) {
        const auto& s = p.get_ref<const std::string&>();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    return p.get<double>();
}

Json IntValue(std::int64_t n) { return Json{{"integerValue", std::to_string(n)}}; }

// Writes the three special values in the text form that NumberAsDouble reads back.
Json DoubleValue(double d) {
    if (std::isnan(d)) return Json{{"doubleValue", "NaN"}};
    if (std::isinf(d)) return Json{{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
    return Json{{"doubleValue", d}};
}

// An array body without "values" is an empty array.
Json Values(const Json& arrayValue) {
    const Json& body = arrayValue.begin().value();
    auto it = body.find("values");
    return it == body.end() ? Json::array() : *it;
}

// Leaves "values" out when there are no elements, the form Values reads as empty.
Json ArrayOf(Json values) {
    Json body = Json::object();
    if (!values.empty()) body["values"] = std::move(values);
    return Json{{"arrayValue", std::move(body)}};
}

// max (or min) of a stored number and the operand: a NaN on either side wins; equal values keep the
// stored one; otherwise the larger (smaller) operand with its own type.
Json Extreme(const Json& stored, const Json& operand, bool maximum) {
    if (IsNaNValue(stored)) return stored;
    if (IsNaNValue(operand)) return operand;
    const int c = CompareValues(operand, stored);
    // Stored 1 and operand 1.0 compare equal, so the field stays the integer 1.
    if (c == 0) return stored;
    // With stored 3 and operand 5, c is 1: a maximum takes the operand 5, while a minimum finds
    // true == false and keeps 3.
    return (c > 0) == maximum ? operand : stored;
}

}  // namespace

// Goes through the members once, in whatever order they come, and accepts both the camel case and
// the underscore names. The object must hold a path and exactly one transform.
FieldTransform ParseFieldTransform(const OrderedJson& t, const std::string& at) {
    if (!t.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': a field transform must be an object.", at));
    FieldTransform out;
    bool hasPath = false, hasKind = false;
    for (auto it = t.begin(); it != t.end(); ++it) {
        const std::string& k = it.key();
        const OrderedJson& v = it.value();
        if (k == "fieldPath" || k == "field_path") {
            if (!v.is_string()) throw InvalidArgument(fmt::format("Invalid value at '{}.field_path' (TYPE_STRING)", at));
            out.path = ParseFieldPath(v.get_ref<const std::string&>());
            hasPath = true;
            continue;
        }
        // Tested before the name is looked at, so an unknown member that follows a transform is
        // reported with this message and not as an unknown name.
        if (hasKind)
            throw InvalidArgument(fmt::format(
                "Invalid JSON payload received. Oneof field 'transform_type' is already set. Cannot set '{}' at '{}'.", k, at));
        hasKind = true;
        if (k == "setToServerValue" || k == "set_to_server_value") {
            // The enum value may be given by its name or by its number.
            if (!(v == "REQUEST_TIME" || v == 1))
                throw InvalidArgument(fmt::format("Invalid value at '{}.set_to_server_value' "
                                                  "(type.googleapis.com/google.firestore.v1.DocumentTransform.FieldTransform.ServerValue), {}",
                                                  at, Utf8Prefix(v.dump(), 100)));
            out.kind = FieldTransform::Kind::RequestTime;
        } else if (k == "increment" || k == "maximum" || k == "minimum") {
            out.kind = k == "increment" ? FieldTransform::Kind::Increment
                       : k == "maximum" ? FieldTransform::Kind::Maximum
                                        : FieldTransform::Kind::Minimum;
            out.operand = CanonicalValue(v, at + "." + k);
            if (!IsNumberValue(&out.operand))
                throw InvalidArgument(fmt::format("Invalid value at '{}.{}': the operand must be an integer or a double.", at, k));
        } else if (k == "appendMissingElements" || k == "append_missing_elements" || k == "removeAllFromArray" ||
                   k == "remove_all_from_array") {
            // Both spellings of the append name start with 'a' and both of the remove name with
            // 'r', so the first letter decides.
            out.kind = k[0] == 'a' ? FieldTransform::Kind::AppendMissing : FieldTransform::Kind::RemoveAll;
            // The operand arrives as a bare array body. Wrapped as an arrayValue it goes through
            // the same canonical form as other values, and Values can read it later.
            OrderedJson wrapped = OrderedJson::object();
            wrapped["arrayValue"] = v;
            out.operand = CanonicalValue(wrapped, at + "." + k);
        } else {
            throw InvalidArgument(
                fmt::format("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", k, at));
        }
    }
    // These two checks wait for the end of the loop because the path may come after the transform.
    if (!hasPath) throw InvalidArgument(fmt::format("Invalid value at '{}': a field transform needs a fieldPath.", at));
    if (!hasKind) throw InvalidArgument(fmt::format("Invalid value at '{}': a field transform needs a transform.", at));
    return out;
}

// `current` may point into `fields`, so each case finishes its result before SetField changes
// them.
Json ApplyTransform(Json& fields, const FieldTransform& t, std::int64_t requestMicros) {
    const Json* current = LookupField(fields, t.path);
    Json result;
    switch (t.kind) {
        case FieldTransform::Kind::RequestTime:
            result = Json{{"timestampValue", FormatTimestampValue(requestMicros)}};
            SetField(fields, t.path, result);
            return result;
        case FieldTransform::Kind::Increment:
            // An absent field, or one that is not a number, is replaced by the operand:
            // incrementing a string by 5 leaves 5.
            if (!IsNumberValue(current)) {
                result = t.operand;
            } else if (IsIntegerValue(*current) && IsIntegerValue(t.operand)) {
                const std::int64_t a = IntegerOf(*current), b = IntegerOf(t.operand);
                // A sum of two int64 values overflows only when both have the same sign, so the
                // sign of b alone tells which limit applies.
                std::int64_t sum = 0;
                // An overflowing sum stops at the largest integer of its sign.
                if (__builtin_add_overflow(a, b, &sum))
                    sum = b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
                result = IntValue(sum);
            } else {
                // One double on either side makes the result a double: integer 2 plus 1.0 is
                // stored as the double 3.0.
                result = DoubleValue(NumberAsDouble(*current) + NumberAsDouble(t.operand));
            }
            SetField(fields, t.path, result);
            return result;
        case FieldTransform::Kind::Maximum:
        case FieldTransform::Kind::Minimum:
            result = IsNumberValue(current) ? Extreme(*current, t.operand, t.kind == FieldTransform::Kind::Maximum) : t.operand;
            SetField(fields, t.path, result);
            return result;
        case FieldTransform::Kind::AppendMissing:
        case FieldTransform::Kind::RemoveAll: {
            // Works on a copy of the elements. A field that is absent or not an array counts as an
            // empty one, so its old value is replaced.
            Json values = current && current->begin().key() == "arrayValue" ? Values(*current) : Json::array();
            const Json operands = Values(t.operand);
            if (t.kind == FieldTransform::Kind::AppendMissing) {
                for (const auto& e : operands) {
                    // The search covers elements added earlier in this loop, so duplicate operands
                    // go in once: appending [2, 2] to [1] gives [1, 2].
                    bool present = false;
                    for (const auto& have : values) present = present || SameValue(have, e);
                    if (!present) values.push_back(e);
                }
            } else {
                // Every match goes, by value and not by type: removing [1] from [1, 2, 1.0] leaves
                // [2]. The remaining elements keep their order.
                Json kept = Json::array();
                for (auto& have : values) {
                    bool remove = false;
                    for (const auto& e : operands) remove = remove || SameValue(have, e);
                    if (!remove) kept.push_back(std::move(have));
                }
                values = std::move(kept);
            }
            SetField(fields, t.path, ArrayOf(std::move(values)));
            return Json{{"nullValue", nullptr}};
        }
    }
    return Json{{"nullValue", nullptr}};
}

}  // namespace vq::docstore
