#pragma once
// Field transforms of a write, applied by the writer to the document as it stands when the write is
// applied: increment, maximum, minimum, the request time, and the two array set operations.
#include "Document.h"
#include "Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vq::docstore {

struct FieldTransform {
    enum class Kind { RequestTime, Increment, Maximum, Minimum, AppendMissing, RemoveAll };
    FieldPath path;
    Kind kind = Kind::RequestTime;
    Json operand;  // a canonical value (a number, or an arrayValue for the array operations)
};

// One element of "updateTransforms" / "fieldTransforms"; `at` names it in error messages. Throws
// INVALID_ARGUMENT.
FieldTransform ParseFieldTransform(const OrderedJson& t, const std::string& at);

// Applies `t` to `fields`; returns the transform's result as the service reports it (the new value
// for the numeric ones and the request time, null for the array ones).
Json ApplyTransform(Json& fields, const FieldTransform& t, std::int64_t requestMicros);

}  // namespace vq::docstore
