// Wide request bodies from small inputs: the first two bytes give a count (up to 65,535 times 4), the
// rest is one member's text, repeated that many times inside an object, with every '#' replaced by
// the member's index so that names differ. libFuzzer's inputs stay small, so on its own it never
// builds the 100,000-member bodies that make a member-by-member parse quadratic; here a
// 30-byte input does. Run with a short time-out (-timeout=2): a slow parse is the finding.
#include "Document.h"
#include "Json.h"
#include "Service.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vq::docstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t count = ((std::size_t{data[0]} << 8) | data[1]) * 4;
    std::string_view member(reinterpret_cast<const char*>(data + 2), size - 2);
    if (member.size() > 256) return 0;
    std::string body = R"({"fields":{)";
    for (std::size_t i = 0; i < count && body.size() < kMaxRequestBytes; ++i) {
        if (i) body.push_back(',');
        for (char c : member) {
            if (c == '#') body += std::to_string(i);
            else body.push_back(c);
        }
    }
    body += "}}";
    ResourcePath path{"projects/p/databases/(default)", {"c", "d"}};
    try {
        Json fields = ParseDocumentBody(body);
        // Accepted: never more members than the cap, and it reads back as itself.
        if (fields.size() > kMaxRequestMembers) std::abort();
        std::string compact = ToCompact(fields);
        if (Json::parse(compact) != fields) std::abort();
        CheckDocumentSize(path, fields);
    } catch (const ApiError& e) {
        if (e.code != 400) std::abort();
        if (!Json::accept(Service::Error(e).body)) std::abort();
    }
    return 0;
}
