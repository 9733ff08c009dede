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

// ---------------------------------------------------------------- board queries
// A board view reads what it shows: the top rows by a query ordered as the ranking orders them
// (collectibles, then high score, both highest first, then the document name), one count of the
// entries ranked above the player's own, and one count of the board. `collection` is the board's
// path ("leaderboardData", "weeklyLeaderboard/2025-W01/collectibles"); the queries go to its
// parent's ":runQuery" and ":runAggregationQuery".
struct BoardAddress {
    std::string parent;        // "" for a root collection, else the parent document's path
    std::string collectionId;  // the last part of the path
};
BoardAddress SplitBoardPath(std::string_view collection);
// {"structuredQuery":{…,"limit":limit}} selecting the two numbers.
std::string TopRowsQueryBody(std::string_view collectionId, int limit);
// The entries ranked above `entry`, in two counts that single-field indexes answer: those with more
// collectibles (`RankCountAboveBody`, alias "above"), and those with as many that rank before it on
// the high score, then the name (`RankCountTiedBody`, alias "tied": an equality and a filter on the
// rows of that equality). Their sum ranks ties exactly as the ranking of a whole board does.
// `documentName` is the entry's full name ("projects/{p}/databases/(default)/documents/{collection}/{uid}").
std::string RankCountAboveBody(std::string_view collectionId, const LeaderboardEntry& entry);
std::string RankCountTiedBody(std::string_view collectionId, const LeaderboardEntry& entry, std::string_view documentName);
// A count of every entry of the board.
std::string TotalCountBody(std::string_view collectionId);
// {"documents":[names…],"mask":{"fieldPaths":["userName"]}}: the names of the shown rows in one read.
std::string NamesBatchGetBody(const std::vector<std::string>& documentNames);
// The rows of a runQuery answer (a JSON array of {"document":…,"readTime":…}; elements without a
// document, as the one of an empty answer, are skipped).
ParseResult ParseQueryRows(std::string_view answer);
// The integer of the aggregate `alias` in a runAggregationQuery answer; nullopt when absent.
std::optional<long long> ParseCount(std::string_view answer, std::string_view alias);
// The names found by a batchGet answer, by uid (missing documents left out).
std::vector<std::pair<std::string, std::string>> ParseNames(std::string_view answer);
// Whether an answer says the service does not offer the operation (501, or its UNIMPLEMENTED status).
bool IsUnimplemented(long status, std::string_view answer);

}  // namespace lbwire
