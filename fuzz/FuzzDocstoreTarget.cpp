// A request target: the path split and decoded into an address, the query into parameters and field
// paths. Refusals are INVALID_ARGUMENT with a valid error answer; accepted addresses name themselves
// as valid UTF-8.
#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "Service.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vq::docstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view target(reinterpret_cast<const char*>(data), size);
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    auto check = [](const ApiError& e) {
        if (e.code != 400) std::abort();
        if (!Json::accept(Service::Error(e).body)) std::abort();
    };
    try {
        if (auto p = ParseResourcePath(path)) {
            if (!IsValidUtf8(p->Name())) std::abort();
            if (p->IsDocument() && !IsValidDocumentName(p->Name())) std::abort();
        }
    } catch (const ApiError& e) {
        check(e);
    }
    try {
        for (auto& [k, v] : ParseQuery(query)) {
            if (k.find("ieldPaths") != std::string::npos || k.find("field_paths") != std::string::npos) {
                FieldPath f = ParseFieldPath(v);
                if (f.empty()) std::abort();
            }
        }
    } catch (const ApiError& e) {
        check(e);
    }
    return 0;
}
