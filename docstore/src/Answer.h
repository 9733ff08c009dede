#pragma once
// Pieces of answers shared by the endpoints: a document in the service's JSON form, and the final
// layout (pretty-printed unless prettyPrint=false).
#include "ApiError.h"
#include "Document.h"
#include "Json.h"
#include "Store.h"
#include "Time.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace vq::docstore {

// `mask` null: every field.
inline void AppendDocumentJson(std::string& out, const std::string& name, const StoredDocument& d,
                               const std::vector<FieldPath>* mask) {
    out += "{\"name\":";
    AppendQuoted(out, name);
    if (!IsJsonText(d.fields))
        throw Internal(fmt::format("The stored document \"{}\" cannot be read: its fields are damaged.", name));
    if (mask) {
        Json shown = ApplyReadMask(Json::parse(d.fields), *mask);
        if (!shown.empty()) {
            out += ",\"fields\":";
            WriteCompact(out, shown);
        }
    } else if (d.fields != "{}") {
        out += ",\"fields\":";
        out += d.fields;
    }
    out += ",\"createTime\":\"";
    out += FormatMicros(d.createUs);
    out += "\",\"updateTime\":\"";
    out += FormatMicros(d.updateUs);
    out += "\"}";
}

inline std::string FinishJson(std::string compact, bool pretty) {
    if (!pretty) return compact;
    std::string out;
    AppendPretty(out, compact, 0);
    out.push_back('\n');
    return out;
}

// gRPC's numbers for the statuses (batchWrite reports them per write).
inline int GrpcCode(const std::string& status) {
    static const char* names[] = {"OK", "CANCELLED", "UNKNOWN", "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
                                  "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
                                  "ABORTED", "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS",
                                  "UNAUTHENTICATED"};
    for (int i = 0; i < 17; ++i)
        if (status == names[i]) return i;
    return 2;
}

}  // namespace vq::docstore
