// The record reader (VQ_RECORD): any bytes as a record's JSON. A record that reads must write (no
// infinity or NaN can come in) and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Record.h"

namespace fuzzrecord {
enum class Kind { A = 0, B = 1, C = 7 };
enum class Small : unsigned char { Low = 0, High = 200 };
struct Entry {
    int count = 0;
    unsigned int total = 0;
    long long big = 0;
    Kind kind = Kind::A;
    Small small = Small::Low;
    float weight = 0.5f;
    double precise = 0.0;
    bool flag = false;
    std::string label;
    std::optional<int> bonus;
};
VQ_RECORD(Entry, count, total, big, kind, small, weight, precise, flag, label, bonus);
struct Document {
    std::vector<Entry> entries;
    std::map<std::string, float> scores;
    std::optional<Entry> best;
    std::string owner = "nobody";
};
VQ_RECORD(Document, entries, scores, best, owner);
}  // namespace fuzzrecord

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = vq::FromJson<fuzzrecord::Document>(text);
    if (!doc) return 0;
    auto written = vq::ToJson(*doc);
    if (!written) std::abort();
    auto back = vq::FromJson<fuzzrecord::Document>(*written);
    if (!back) std::abort();
    auto again = vq::ToJson(*back);
    if (!again || *again != *written) std::abort();
    return 0;
}
