// A PATCH body: parsed and validated into canonical fields, or refused with INVALID_ARGUMENT. What is
// accepted must print as JSON that reads back as the same value, fit the size rules it was checked
// against, and every refusal must make a valid error answer. The fast JSON check (IsJsonText) must
// agree with the parser on every input.
#include "Document.h"
#include "Json.h"
#include "Service.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vq::docstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    // The fast check reads and the writer rely on decides exactly as the parser does.
    // (nlohmann's parser ends the text at a NUL byte; JSON has no place for one.)
    if (IsJsonText(body) != (Json::accept(body) && body.find('\0') == std::string_view::npos)) std::abort();
    ResourcePath path{"projects/p/databases/(default)", {"c", "d"}};
    try {
        Json fields = ParseDocumentBody(body);
        std::string compact = ToCompact(fields);
        if (!IsJsonText(compact)) std::abort();  // a stored text that would not read back
        if (Json::parse(compact) != fields) std::abort();
        std::string pretty;
        AppendPretty(pretty, compact, 0);
        if (!Json::accept(pretty)) std::abort();
        CheckDocumentSize(path, fields);
    } catch (const ApiError& e) {
        if (e.code != 400) std::abort();
        if (!Json::accept(Service::Error(e).body)) std::abort();  // the envelope is always valid JSON
    }
    return 0;
}
