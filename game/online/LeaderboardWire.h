#pragma once
// The leaderboard's wire side as plain functions: document addresses, period keys, the request
// bodies written by hand, and the text scans of the answers. Standard library only, so the scans
// also build into the fuzz targets and the benchmark on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct LeaderboardEntry {
    std::string uid;
    int collectibles = 0;
    int highScore = 0;
    int rank = 0;
};

namespace lbwire {

// ---------------------------------------------------------------- addresses and keys
// Each "/"-separated part of a relative path percent-encoded, the separators kept.
std::string EncodePath(std::string_view relative);

// ISO 8601 week number of a Gregorian date: weeks start on Monday, week 1 is the one holding the
// year's first Thursday, so the last days of December may be week 1 of the next week-year and the
// first days of January the last week of the previous one.
int WeekNumber(int year, int month, int day);
// "2025-W01": ISO 8601 week-year and week ("2024-12-30" is "2025-W01"); a week never splits.
std::string WeekKey(int year, int month, int day);
// "yyyy-MM-dd".
std::string DateKey(int year, int month, int day);
// "{name}_{unixMs}_{random}"; `random` is drawn from 1000..9998 by the caller.
std::string EventDocumentKey(std::string_view eventName, std::int64_t unixMs, int random);

// ---------------------------------------------------------------- bodies
// A JSON string literal: quotes, reverse solidus and control characters escaped.
void AppendJsonString(std::string& out, std::string_view s);
std::string ProfileBody(std::string_view name, std::string_view device, std::string_view stamp);
std::string EntryBody(int collectibles, int highScore, std::string_view stamp);

// A run upload to a server that verifies runs: the document runs/{uid}_{n}, n the record's FNV-1a 64
// in decimal (the same record always goes to the same document), and its body
// {"fields":{"record":{"bytesValue":"<the record file in standard base64>"}}}.
std::string RunDocumentPath(std::string_view uid, std::string_view record);
std::string RunUploadBody(std::string_view record);

// An event parameter: text, 32- or 64-bit int, float, double, bool, or anything else (left out).
using EventValue = std::variant<std::monostate, std::string, int, std::int64_t, float, double, bool>;
using EventParams = std::vector<std::pair<std::string, EventValue>>;
// The number's shortest decimal text that reads back exactly ("3", "1.5", "0.1").
std::string NumberText(EventValue const& v);
// The value's default text form for the log line ("True"/"False" for booleans, "" for none).
std::string DefaultText(EventValue const& v);
std::string EventBody(std::string_view eventName, std::string_view isoStamp, const EventParams& params);
// "name=value, name=value".
std::string ParamsText(const EventParams& params);

// ---------------------------------------------------------------- scans
struct ParseResult {
    std::vector<LeaderboardEntry> entries;
    bool noDocuments = false;  // empty text or no "documents" at all
    std::string error;         // set when the scan stopped early; `entries` holds what came before
};
ParseResult ParseLeaderboardData(std::string_view text);
// The document texts of a "[ ... ]" array by brace depth (braces inside strings count too).
std::vector<std::string_view> ExtractDocuments(std::string_view array);
std::optional<LeaderboardEntry> ParseDocument(std::string_view doc);
// The last "/" piece of the first "name" value; empty when absent.
std::string ExtractUID(std::string_view doc);
// The signed 32-bit value after the field's "integerValue"; 0 when absent or not a number.
int ExtractIntValue(std::string_view doc, std::string_view fieldName);
// The raw text of "userName"'s "stringValue" (escapes not undone); nullopt when absent or empty.
std::optional<std::string> ExtractUserName(std::string_view answer);
// The "nextPageToken" of a list answer (after the documents array, or before it); empty when none.
std::string ExtractNextPageToken(std::string_view answer);

// ---------------------------------------------------------------- ranking
// Sorts by collectibles, then high score, both highest first, stable; returns the 1-based position
// of the first entry of `uid`, 0 when absent.
int RankEntries(std::vector<LeaderboardEntry>& entries, std::string_view uid);
// The rows shown: the first 100, and the player's own entry (its rank set) when it ranks lower.
std::vector<LeaderboardEntry> RowsToShow(const std::vector<LeaderboardEntry>& ranked, int playerRank);

// ---------------------------------------------------------------- names
inline constexpr const char* kFirstWords[8] = {"Dravik", "Bat", "Wicket", "Bowler", "Stump", "Pitch", "Boundary", "Spinner"};
inline constexpr const char* kSecondWords[8] = {"Champ", "Striker", "Runner", "Keeper", "Master", "Ace", "Legend", "Hero"};
// The two words and the number joined: GenerateName(3, 5, 4821) is "BowlerAce4821".
std::string GenerateName(int first, int second, int number);

}  // namespace lbwire
