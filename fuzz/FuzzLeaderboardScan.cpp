// libFuzzer target: the leaderboard's text scans of service answers (the list scan with its
// document split, the integer and uid reads, the page token) and the name scan. Any input must give
// an answer without a crash, a hang or a read outside the text. Build and run: fuzz/README.md.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/online/LeaderboardWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = lbwire::ParseLeaderboardData(text);
    for (auto& e : r.entries) {
        if (e.uid.empty()) __builtin_trap();  // an entry always has its uid
    }
    (void)lbwire::ExtractUserName(text);
    (void)lbwire::ExtractNextPageToken(text);
    (void)lbwire::ExtractIntValue(text, "highScore");
    int rank = lbwire::RankEntries(r.entries, "abc");
    auto rows = lbwire::RowsToShow(r.entries, rank);
    if (rows.size() > r.entries.size() + 1) __builtin_trap();
    return 0;
}
