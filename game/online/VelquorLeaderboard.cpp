/*
 * Saves the player's profile and scores to a remote document service and shows the all-time,
 * weekly or daily board in reusable rows. Submitting writes the profile and one entry per board; a
 * refusal asking for a verified run leads to one shared upload and a retry. LoadBoard lets the
 * service query and count, or lists and ranks the whole collection where queries are unsupported;
 * either way a BoardView is filled and then bound to the rows. Large answers are parsed on a
 * background worker. Generation numbers keep late answers off the screen. Start sets the user ID
 * that document paths need, so it comes first.
 */
#include "game/online/VelquorLeaderboard.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <unordered_map>

#include "game/online/DocumentRequest.h"
#include "game/run/EngineBridge.h"
#include "platform/core/Codec.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/device/Clock.h"
#include "platform/device/Device.h"
#include "platform/services/Analytics.h"
#include "platform/services/Background.h"
#include "platform/services/OnlineServices.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace {

// Where the run records keep the best run (the game's replay module writes it).
constexpr const char* kReplayFolder = "replays";
constexpr const char* kBestRunFile = "best.vqr";
constexpr int kMaxPages = 200;  // 60,000 players at 300 a page; a token loop ends here

// Seeded from the game's clock: a real clock in play, the --now clock in scripted runs (which
// then repeat exactly).
std::mt19937 ClockSeeded() {
    // The mask keeps the low 32 bits of the millisecond clock, so the seed changes every
    // millisecond and comes round again after about 49.7 days.
    return std::mt19937(static_cast<std::uint32_t>(vq::Clock::UtcNow().UnixMilliseconds() & 0xFFFFFFFF));
}

// Text of nothing but whitespace comes back empty, which SubmitPlayerInfo treats as no name
// entered. For "  Ann " b is 2 and e is 4, so three characters from index 2 are kept.
std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

// The limit counts bytes and excludes the dots: with the default, 500 bytes pass unchanged and 501
// become 503.
std::string Shorten(const std::string& s, std::size_t n = 500) {
    return s.size() <= n ? s : s.substr(0, n) + "...";
}

}  // namespace

// The name goes into log lines and the tab switch event; a value outside the enumerators reads as
// "AllTime".
const char* LeaderboardTypeName(LeaderboardType t) {
    switch (t) {
        case LeaderboardType::Weekly: return "Weekly";
        case LeaderboardType::Daily: return "Daily";
        default: return "AllTime";
    }
}

// The key comes from the UTC date, so players in different time zones read and write the same
// weekly collection at the same moment.
std::string VelquorLeaderboard::GetCurrentWeekString() {
    vq::DateTime d = vq::Clock::UtcNow();
    return lbwire::WeekKey(d.Year(), d.Month(), d.Day());
}

// UTC here too: the daily board changes at midnight UTC, not at the player's local midnight.
std::string VelquorLeaderboard::GetCurrentDateString() {
    vq::DateTime d = vq::Clock::UtcNow();
    return lbwire::DateKey(d.Year(), d.Month(), d.Day());
}

// Parses one listed page and logs what the parser reports. ListBoard calls the lbwire parser
// directly instead, because it runs on the worker and leaves the logging to LoadBoard.
std::vector<LeaderboardEntry> VelquorLeaderboard::ParseLeaderboardData(const std::string& jsonResponse) {
    auto r = lbwire::ParseLeaderboardData(jsonResponse);
    if (r.noDocuments) vq::Log::Info("📭 No leaderboard entries found.");
    if (!r.error.empty()) vq::Log::Error("❌ Error parsing leaderboard data: " + r.error);
    // The move is explicit because a member of a local is not moved by a plain return; without it
    // the entries would be copied.
    return std::move(r.entries);
}

// Both ends of each range are included: 8 x 8 x 8999 gives 575,936 possible names. Two players can
// share a name, which does no harm because documents are keyed by user ID.
std::string VelquorLeaderboard::GenerateRandomUsername() {
    std::mt19937 g = ClockSeeded();
    // The draws are separate statements so that their order is fixed; as call arguments their
    // order would be unspecified and a scripted run might not repeat.
    int first = std::uniform_int_distribution<int>(0, 7)(g);
    int second = std::uniform_int_distribution<int>(0, 7)(g);
    int number = std::uniform_int_distribution<int>(1000, 9998)(g);
    return lbwire::GenerateName(first, second, number);
}

void VelquorLeaderboard::Awake() {
    // The first component to wake becomes the shared instance; a later one leaves it in place.
    if (!Instance) Instance = this;
}

// The order matters: the user ID and the name must be ready before the closing SubmitPlayerInfo,
// which builds document paths from one and reads the other back from the input field.
void VelquorLeaderboard::Start() {
    userID = bridge::DeviceUniqueIdentifier();
    if (vq::Prefs::HasKey("SavedUsername")) {
        username = vq::Prefs::GetString("SavedUsername");
        vq::Log::Info("✅ Loaded saved username: " + username);
    } else {
        username = GenerateRandomUsername();
        vq::Prefs::SetString("SavedUsername", username);
        vq::Prefs::Save();
        vq::Log::Info("🎲 Generated and saved new username: " + username);
    }
    // SubmitPlayerInfo takes the name from this field, so a field left unfilled here would replace
    // the loaded name with whatever text it held.
    if (usernameInput) usernameInput->SetTextWithoutNotify(username);

    // The click handlers hold this reference and test it on each click, since a button may outlive
    // this component.
    vq::Ref<VelquorLeaderboard> self(this);
    auto bind = [&](const vq::Ref<vq::Button>& b, LeaderboardType t) {
        if (b) bridge::ReplaceClickHandlers(b, [self, t] {
                if (self) self->SwitchLeaderboard(t);
            });
    };
    bind(allTimeButton, LeaderboardType::AllTime);
    bind(weeklyButton, LeaderboardType::Weekly);
    bind(dailyButton, LeaderboardType::Daily);
    if (submitButton) bridge::ReplaceClickHandlers(submitButton, [self] {
            if (self) self->OnSubmit();
        });

    // Each start submits once without any click, so the boards receive the current total even if
    // the player never opens the panel.
    SubmitPlayerInfo();
}

// Takes the name from the input field, or keeps the current one when there is no field, then
// starts the profile and board writes. It returns before any of them is answered.
void VelquorLeaderboard::SubmitPlayerInfo() {
    if (usernameInput) username = Trim(usernameInput->text());
    if (username.empty()) {
        // The literal is used only when no name was ever stored. This branch leaves the stored
        // name untouched, so clearing the field does not erase it.
        username = vq::Prefs::GetString("SavedUsername", "VedazEzaro_0000");
        vq::Log::Warning("⚠ Username input was empty, using saved username.");
    } else {
        vq::Prefs::SetString("SavedUsername", username);
        vq::Prefs::Save();
        vq::Log::Info("✅ Username updated and saved: " + username);
    }
    SaveUserInfo(userID, username, vq::Device::Model() + " | " + vq::Device::OperatingSystem());
    int total = vq::Prefs::GetInt("TotalCollectibles", 0);
    // With run uploads on, the run goes first, so that a server which checks scores against runs
    // already has it when the entries arrive. Otherwise the entries go at once, and SaveBoardEntry
    // sends the run only if it is asked for.
    if (vq::OnlineServices::Settings().uploadRuns)
        StartRoutine(UploadRunThenBoards(userID, total));
    else
        SaveBoards(userID, total);
    if (profilePanel) profilePanel->SetActive(false);
}

// The load does not wait for the writes just started, so the rows may be read before or after the
// new entry is stored.
void VelquorLeaderboard::OnSubmit() {
    SubmitPlayerInfo();
    LoadLeaderboard();
}

void VelquorLeaderboard::ShowLeaderboard() {
    if (leaderboardPanel) leaderboardPanel->SetActive(true);
    LoadLeaderboard();
}

// The load is not stopped, only marked. If load 3 is running, closedGeneration_ becomes 3 and
// LoadBoard returns before binding anything; reopening starts load 4, which no longer matches.
void VelquorLeaderboard::HideLeaderboard() {
    if (leaderboardPanel) leaderboardPanel->SetActive(false);
    // An answer still on its way belongs to a closed screen now.
    closedGeneration_ = loadGeneration_;
}

void VelquorLeaderboard::SwitchLeaderboard(LeaderboardType type) {
    // Set before the two calls below, which both read it to choose the highlighted tab and the
    // collection.
    currentLeaderboardType = type;
    UpdateTabVisuals();
    LoadLeaderboard();
    LogAnalyticsEvent("leaderboard_tab_switch",
                     {{"user_id", userID}, {"tab_type", std::string(LeaderboardTypeName(type))}});
}

// All three indicators are painted each time, so the tab that was selected before loses its
// highlight without being remembered.
void VelquorLeaderboard::UpdateTabVisuals() {
    auto paint = [&](const vq::Ref<vq::Image>& img, LeaderboardType t) {
        if (img) img->color = currentLeaderboardType == t ? selectedTabColor : unselectedTabColor;
    };
    paint(allTimeIndicator, LeaderboardType::AllTime);
    paint(weeklyIndicator, LeaderboardType::Weekly);
    paint(dailyIndicator, LeaderboardType::Daily);
}

void VelquorLeaderboard::ClearLeaderboard() {
    // Reset ahead of the early return, because BindRow counts up from here even if the content was
    // missing at this point.
    rowCount_ = 0;
    if (!leaderboardContent) return;
    // The kept rows are hidden (the next load rebinds their labels); anything else under the
    // content is not ours to keep.
    for (auto& r : rows_)
        if (r.row) r.row->SetActive(false);
    auto& t = leaderboardContent->transform();
    // With no more children than kept rows there is nothing foreign to look for: 101 children and
    // 101 rows end here, while a 102nd child starts the scan.
    if (static_cast<std::size_t>(t.childCount()) <= rows_.size()) return;
    // Walks backwards so that removing a child cannot shift the index of one still to be visited.
    for (int i = t.childCount() - 1; i >= 0; --i) {
        vq::SceneObject* child = t.GetChild(i)->gameObject();
        if (std::none_of(rows_.begin(), rows_.end(), [&](const RowSlot& r) { return r.row.Get() == child; }))
            vq::Destroy(child);
    }
}

// ---------------------------------------------------------------- requests

vq::Routine VelquorLeaderboard::Send(std::string method, std::string path, std::string query, std::string body,
                                     std::size_t cap, std::function<void(Answer&)> done) {
    // The last field is the verb, empty for plain document requests and filled by SendQuery. The
    // strings are taken by value and moved on, because the request outlives the caller's
    // arguments.
    return DocumentRequest::Send({projectId, std::move(method), std::move(path), std::move(query), std::move(body), cap, {}},
                                 std::move(done));
}

// The query verbs are posted to the parent of a collection, whose ID travels in the body. An empty
// parent addresses the root, as the batchGet for the names does.
vq::Routine VelquorLeaderboard::SendQuery(std::string parent, std::string verb, std::string body, std::size_t cap,
                                          std::function<void(Answer&)> done) {
    return DocumentRequest::Send({projectId, "POST", std::move(parent), "", std::move(body), cap, std::move(verb)},
                                 std::move(done));
}

// The document is keyed by user ID, so a renamed player keeps the same one. The callback copies
// the name because the answer arrives after this function has returned.
void VelquorLeaderboard::SaveUserInfo(const std::string& uid, const std::string& name, const std::string& device) {
    std::string body = lbwire::ProfileBody(name, device, vq::Clock::UtcNow().ToGeneralString());
    StartRoutine(Send("PATCH", "users/" + uid, "", std::move(body), kMaxSmallAnswer, [name](Answer& a) {
        if (a.success)
            vq::Log::Info("✅ Username saved: " + name);
        else
            ReportDocumentFailure(a, "❌ Failed to save username: " + a.error);
    }));
}

// Writes one board's entry. A 403 that mentions a verified run leads through EnsureRunUploaded to
// a single resend; a second refusal is reported like any other failure. The parameters are taken
// by value, since references could dangle across the waits.
vq::Routine VelquorLeaderboard::SaveBoardEntry(std::string collection, std::string uid, int collectibles) {
    std::string entry =
        lbwire::EntryBody(collectibles, vq::Prefs::GetInt("HighScore", 0), vq::Clock::UtcNow().ToGeneralString());
    // Lives in this routine's frame, and the callback writes to it by reference. That holds
    // because the request is awaited here, within the same frame.
    Answer first;
    // Built into a named routine first: no temporaries live across the wait (g++ 12 destroys such
    // temporaries wrongly when the waiting frame is torn down).
    std::function<void(Answer&)> keep = [&first](Answer& a) { first = std::move(a); };
    // The entry is copied rather than moved, because the resend below needs the same text.
    vq::Routine send = Send("PATCH", collection + "/" + uid, "", entry, kMaxSmallAnswer, std::move(keep));
    co_await std::move(send);
    // A server that keeps only verified scores: the run that scored it goes up, then the entry again.
    const bool wantsRun = first.status == 403 && first.text.find("verified run") != std::string::npos;
    if (wantsRun) {
        vq::Routine upload = EnsureRunUploaded(uid);
        co_await std::move(upload);
        // The outcome is read from the shared state, since another board's routine may have done
        // the upload while this one waited.
        if (runUpload_ == RunUpload::Verified) {
            Answer again;
            std::function<void(Answer&)> keepAgain = [&again](Answer& a) { again = std::move(a); };
            vq::Routine resend = Send("PATCH", collection + "/" + uid, "", entry, kMaxSmallAnswer, std::move(keepAgain));
            co_await std::move(resend);
            // The second answer replaces the refusal, so the reporting below describes the final
            // result.
            first = std::move(again);
        } else {
            // Three boards are saved at once and each can end up here; the flag makes them log the
            // reason once between them.
            if (!toldWhyUnverified_) {
                toldWhyUnverified_ = true;
                vq::Log::Warning("⚠ The leaderboard keeps only verified scores, and this device's best run could not be "
                                 "verified: " + runUploadWhy_);
            }
            co_return;
        }
    }
    if (first.success) {
        vq::Log::Info("✅ Collectibles uploaded to " + collection + ": " + std::to_string(collectibles));
    } else {
        ReportDocumentFailure(first, "❌ Failed to upload collectibles to " + collection + ": " + first.error);
        // A server that verifies runs says why it refused a score (no verified run backs it).
        if (first.status == 403) vq::Log::Error("Response: " + Shorten(first.text));
    }
}

// One upload serves all boards. The state goes from None to InFlight and then to Verified or
// Refused: the first caller uploads, callers during the upload wait for it, and callers after it
// return at once. The result is left in runUpload_, with the reason for a refusal in
// runUploadWhy_.
vq::Routine VelquorLeaderboard::EnsureRunUploaded(std::string uid) {
    if (runUpload_ == RunUpload::InFlight) {
        vq::WaitUntil settled([this] { return runUpload_ != RunUpload::InFlight; });
        co_await settled;
        co_return;
    }
    if (runUpload_ != RunUpload::None) co_return;
    // Set before the first wait, so that another board's routine resuming meanwhile sees the
    // upload and does not start a second one.
    runUpload_ = RunUpload::InFlight;
    auto record = vq::DataFolder::ReadText(std::filesystem::path(kReplayFolder) / kBestRunFile);
    // A missing or empty record settles as Refused without a request. The text completes the
    // sentence that SaveBoardEntry logs.
    if (!record || record->empty()) {
        runUploadWhy_ = "no run of this device is recorded here (a run played to its end is)";
        runUpload_ = RunUpload::Refused;
        co_return;
    }
    Answer answer;
    std::function<void(Answer&)> keep = [&answer](Answer& a) { answer = std::move(a); };
    vq::Routine send = Send("PATCH", lbwire::RunDocumentPath(uid, *record), "", lbwire::RunUploadBody(*record),
                            kMaxBoardAnswer, std::move(keep));
    co_await std::move(send);
    if (answer.success) {
        vq::Log::Info("✅ Best run verified by the leaderboard");
        runUpload_ = RunUpload::Verified;
    } else {
        // The reason is stored before the state, and the server's text is shortened because it
        // ends up in a log line.
        runUploadWhy_ = answer.error + " " + Shorten(answer.text);
        runUpload_ = RunUpload::Refused;
    }
}

// The same total goes to all three boards, each in its own routine, so a failure on one does not
// hold back the others.
void VelquorLeaderboard::SaveBoards(const std::string& uid, int collectibles) {
    SaveCollectibles(uid, collectibles);
    SaveWeeklyCollectibles(uid, collectibles);
    SaveDailyCollectibles(uid, collectibles);
}

// The entries are saved whatever becomes of the run: with no record the upload is skipped, and a
// failed one is only logged. This path leaves runUpload_ alone, so a board that then answers 403
// can still go through EnsureRunUploaded.
vq::Routine VelquorLeaderboard::UploadRunThenBoards(std::string uid, int collectibles) {
    // The best run is the one whose score the stored high score is (the last run, if better, was
    // kept as the best at its game over).
    auto record = vq::DataFolder::ReadText(std::filesystem::path(kReplayFolder) / kBestRunFile);
    if (record && !record->empty()) {
        std::string body = lbwire::RunUploadBody(*record);
        std::function<void(Answer&)> done = [](Answer& a) {
            if (a.success)
                vq::Log::Info("✅ Best run verified by the leaderboard");
            else
                ReportDocumentFailure(a, "❌ The best run was not verified by the leaderboard: " + a.error + " " + Shorten(a.text));
        };
        // The answer is the stored run, record and all.
        vq::Routine send =
            Send("PATCH", lbwire::RunDocumentPath(uid, *record), "", std::move(body), kMaxBoardAnswer, std::move(done));
        co_await std::move(send);
    }
    SaveBoards(uid, collectibles);
}

void VelquorLeaderboard::SaveCollectibles(const std::string& uid, int collectibles) {
    StartRoutine(SaveBoardEntry("leaderboardData", uid, collectibles));
}

void VelquorLeaderboard::SaveWeeklyCollectibles(const std::string& uid, int collectibles) {
    // The week is part of the path, so a new week starts with an empty collection and no old
    // scores have to be cleared.
    StartRoutine(SaveBoardEntry("weeklyLeaderboard/" + GetCurrentWeekString() + "/collectibles", uid, collectibles));
}

void VelquorLeaderboard::SaveDailyCollectibles(const std::string& uid, int collectibles) {
    StartRoutine(SaveBoardEntry("dailyLeaderboard/" + GetCurrentDateString() + "/collectibles", uid, collectibles));
}

// The callback receives a usable name even when the request fails or the profile holds none: the
// fixed fallback stands in. It is copied into the handler because the answer comes later.
void VelquorLeaderboard::FetchUserName(const std::string& uid, std::function<void(const std::string&)> callback) {
    StartRoutine(Send("GET", "users/" + uid, "", "", kMaxSmallAnswer, [callback](Answer& a) {
        std::optional<std::string> name;
        if (a.success) name = lbwire::ExtractUserName(a.text);
        callback(name ? *name : std::string("VedazEzaro"));
    }));
}

// Through the one analytics client: the file, the collector and, with a document service, the
// event's document (AnalyticsManager writes it).
void VelquorLeaderboard::LogAnalyticsEvent(const std::string& eventName, const lbwire::EventParams& parameters) {
    if (!enableAnalytics) {
        vq::Log::Warning("❌ Firebase Event NOT logged (disabled): " + eventName);
        return;
    }
    vq::Log::Info("✅ Firebase Event queued: " + eventName);
    vq::Log::Info("📊 Firebase Event: " + eventName + " | Parameters: " + lbwire::ParamsText(parameters));
    vq::AnalyticsParams params;
    for (const auto& [name, value] : parameters) {
        // Narrow types are widened to the ones used for the client here: int to a 64-bit integer,
        // float to double, and bool to 1 or 0.
        if (auto* s = std::get_if<std::string>(&value)) params.emplace_back(name, *s);
        else if (auto* i = std::get_if<int>(&value)) params.emplace_back(name, std::int64_t{*i});
        else if (auto* l = std::get_if<std::int64_t>(&value)) params.emplace_back(name, *l);
        else if (auto* f = std::get_if<float>(&value)) params.emplace_back(name, static_cast<double>(*f));
        else if (auto* d = std::get_if<double>(&value)) params.emplace_back(name, *d);
        else if (auto* b = std::get_if<bool>(&value)) params.emplace_back(name, std::int64_t{*b ? 1 : 0});
        // no value: left out, as the document leaves it out
    }
    // A standard exception from the client is logged and goes no further, so a lost event cannot
    // interrupt the tab switch that reported it.
    try {
        vq::AnalyticsClient::Get().LogEvent(eventName, params);
    } catch (const std::exception& e) {
        vq::Log::Error("❌ Failed to send event " + eventName + ": " + e.what());
    }
}

// ---------------------------------------------------------------- board load

void VelquorLeaderboard::LoadLeaderboard() {
    // The collection path must match the one the save methods build for the same period, or the
    // player's own entry would not be found on the board.
    std::string collection;
    switch (currentLeaderboardType) {
        case LeaderboardType::AllTime: collection = "leaderboardData"; break;
        case LeaderboardType::Weekly: collection = "weeklyLeaderboard/" + GetCurrentWeekString() + "/collectibles"; break;
        case LeaderboardType::Daily: collection = "dailyLeaderboard/" + GetCurrentDateString() + "/collectibles"; break;
    }
    // A newer load supersedes the one still waiting: its answer would only add a second set of rows.
    StopRoutine(loadRoutine_);
    vq::Log::Info(vq::Format("🏆 Loading the {0} leaderboard", LeaderboardTypeName(currentLeaderboardType)));
    // The number is raised before it is passed, so each load carries its own. A load stopped above
    // cannot clear the loading flag and panel, but the new one sets both and clears them when it
    // ends.
    loadRoutine_ = StartRoutine(LoadBoard(++loadGeneration_, std::move(collection)));
}

// The result of one load, filled by QueryBoard or ListBoard and read by LoadBoard and
// PopulateLeaderboard. When failed is set, only the failure text is used.
struct VelquorLeaderboard::BoardView {
    bool unsupported = false;  // the service answers no queries: list the board instead
    bool failed = false;
    std::string failure;
    bool noDocuments = false;
    std::string parseError;
    std::vector<LeaderboardEntry> rows;  // the top 100 and, when it ranks lower, the player's own
    // The rows' names where they were read with the rows (one per row; none: fetched row by row).
    std::vector<std::optional<std::string>> names;
    // Counted from 1; 0 is shown as "Unranked".
    int rank = 0;
    std::size_t total = 0;
};

namespace {
// A request's answer kept until its routine has ended.
struct Pending {
    // A plain flag is enough, unlike the atomic ones in the jobs below, because the worker never
    // touches a Pending.
    bool done = false;
    bool success = false;
    long status = 0;
    std::string error, text;
};

std::function<void(DocumentAnswer&)> Keep(std::shared_ptr<Pending> p);

// Hands a listed board to the worker and the ranked rows back. The routine fills pages and uid,
// then leaves the job alone until done is set.
struct RankJob {
    std::vector<std::string> pages;
    std::string uid;
    std::vector<LeaderboardEntry> rows;
    int rank = 0;
    std::size_t total = 0;
    // Starts true because the pages are combined with "and": a single page with documents turns it
    // false for the whole board.
    bool noDocuments = true;
    std::string error;
    std::atomic<bool> done{false};
};

// The query answers' scans, on the background worker: the main thread only starts requests and
// binds the rows. The texts are moved in; the results are read once `done` is set.
struct QueryJob {
    // In: the answers.
    std::string topText, totalText, aboveText, tiedText, namesText;
    bool counted = false;  // the player has an entry: `aboveText` and `tiedText` hold its two counts
    // Stays empty when there is no user ID, the entry could not be fetched, or its document did
    // not parse; the player is then not ranked.
    std::optional<LeaderboardEntry> mine;
    // Out.
    lbwire::ParseResult top;
    std::optional<long long> total;
    // The sum of two counts: 12 entries above and 2 tied ones placed ahead give 14, hence rank 15.
    // Without both counts it stays empty.
    std::optional<long long> before;  // entries ranked before the player
    std::vector<std::optional<std::string>> names;
    // Used for two worker passes in turn, so QueryBoard resets it between them.
    std::atomic<bool> done{false};
};
}  // namespace

// Runs one load from clearing the rows to binding the new ones. The view is shared with the
// sub-routine that fills it, and nothing is shown until that one has ended, so the player never
// sees a half-read board.
vq::Routine VelquorLeaderboard::LoadBoard(std::uint64_t generation, std::string collection) {
    loading_ = true;
    if (loadingPanel) loadingPanel->SetActive(true);
    ClearLeaderboard();
    // The rows are made while the answers are on their way (once; later loads find them made).
    if (rows_.size() < kShownRows + 1 && !prepareRoutine_) prepareRoutine_ = StartRoutine(PrepareRows(kShownRows + 1));

    auto view = std::make_shared<BoardView>();
    if (!queriesUnsupported_) {
        vq::Routine query = QueryBoard(collection, view);
        co_await std::move(query);
        if (view->unsupported) {
            // Remembered by the component, so later loads go straight to listing. The fresh view
            // drops the unsupported mark before ListBoard fills it.
            queriesUnsupported_ = true;
            vq::Log::Warning("⚠ The document service answers no board queries: boards are listed whole");
            view = std::make_shared<BoardView>();
        }
    }
    // A second test rather than an else, so the load that has just found queries unsupported goes
    // on to list the board itself.
    if (queriesUnsupported_) {
        vq::Routine list = ListBoard(collection, view);
        co_await std::move(list);
    }
    // Cleared before the check for a closed screen; otherwise a load that ends after closing would
    // leave the loading panel active.
    loading_ = false;
    if (loadingPanel) loadingPanel->SetActive(false);
    if (generation == closedGeneration_) {
        vq::Log::Info("Leaderboard answer arrived after its screen closed; ignored");
        co_return;
    }
    if (view->failed) {
        vq::Log::Error(vq::Format("❌ Failed to fetch {0} leaderboard: ", LeaderboardTypeName(currentLeaderboardType)) +
                       view->failure);
        // Not "Unranked, 0 players": the board is out of reach, and the next opening tries again.
        lastRank_ = 0;
        if (currentRankText) bridge::SetLabel(currentRankText, "Board unavailable");
        if (totalPlayersText) bridge::SetLabel(totalPlayersText, "Offline: try later");
        co_return;
    }
    // Neither message ends the load: whatever rows, rank and total the view holds are still shown.
    if (view->noDocuments) vq::Log::Info("📭 No leaderboard entries found.");
    if (!view->parseError.empty()) vq::Log::Error("❌ Error parsing leaderboard data: " + view->parseError);

    lastRank_ = view->rank;
    if (currentRankText)
        bridge::SetLabel(currentRankText,
                         view->rank > 0 ? vq::Format("Your Rank: #{0}", view->rank) : std::string("Your Rank: Unranked"));
    if (totalPlayersText) bridge::SetLabel(totalPlayersText, vq::Format("Total Players: {0}", view->total));
    PopulateLeaderboard(*view, generation);
    vq::Log::Info(vq::Format("🏆 {0} leaderboard shown: {1} rows, rank {2}, {3} players", LeaderboardTypeName(currentLeaderboardType),
                             rowCount_, view->rank, view->total));
}

namespace {
std::function<void(DocumentAnswer&)> Keep(std::shared_ptr<Pending> p) {
    // The callback co-owns the Pending, so a request that outlives a stopped load still has
    // somewhere valid to write. The done flag is set last, after the fields it announces.
    return [p](DocumentAnswer& a) {
        p->success = a.success;
        p->status = a.status;
        p->error = std::move(a.error);
        p->text = std::move(a.text);
        p->done = true;
    };
}
}  // namespace

// Fills the view in stages: the top rows, total and own entry are requested together, the two rank
// counts follow once the own entry is read, and the names once the rows are parsed. Any early
// return leaves the remaining requests to finish into their own Pendings.
vq::Routine VelquorLeaderboard::QueryBoard(std::string collection, std::shared_ptr<BoardView> view) {
    const lbwire::BoardAddress at = lbwire::SplitBoardPath(collection);
    const std::string uid = userID;
    // Queries and batchGet name documents by their full resource path, unlike the requests above,
    // whose paths are relative.
    const std::string documents = "projects/" + projectId + "/databases/(default)/documents/";
    // The top rows, the player's entry and the board's size do not depend on each other: asked at once.
    auto top = std::make_shared<Pending>();
    auto own = std::make_shared<Pending>();
    auto total = std::make_shared<Pending>();
    StartRoutine(SendQuery(at.parent, "runQuery", lbwire::TopRowsQueryBody(at.collectionId, 100), kMaxSmallAnswer, Keep(top)));
    StartRoutine(SendQuery(at.parent, "runAggregationQuery", lbwire::TotalCountBody(at.collectionId), kMaxSmallAnswer,
                           Keep(total)));
    if (!uid.empty()) StartRoutine(Send("GET", collection + "/" + uid, "", "", kMaxSmallAnswer, Keep(own)));
    else own->done = true;

    // The two counts that rank the player need only its own numbers: they go as soon as those are
    // here, while the rows and their names are still being read. (One small document, read here.)
    vq::WaitUntil ownRead([own] { return own->done; });
    co_await ownRead;
    auto job = std::make_shared<QueryJob>();
    auto above = std::make_shared<Pending>();
    auto tied = std::make_shared<Pending>();
    if (!uid.empty() && own->success) job->mine = lbwire::ParseDocument(own->text);
    if (job->mine) {
        const std::string name = documents + collection + "/" + uid;
        StartRoutine(SendQuery(at.parent, "runAggregationQuery", lbwire::RankCountAboveBody(at.collectionId, *job->mine),
                               kMaxSmallAnswer, Keep(above)));
        StartRoutine(SendQuery(at.parent, "runAggregationQuery", lbwire::RankCountTiedBody(at.collectionId, *job->mine, name),
                               kMaxSmallAnswer, Keep(tied)));
    } else {
        // Both counts are marked done unasked, so the later wait for them passes for a player
        // without an entry.
        above->done = tied->done = true;
    }

    vq::WaitUntil answered([top, total] { return top->done && total->done; });
    co_await answered;
    // Tested before the general failure check, because an unsupported query is also an
    // unsuccessful answer and would otherwise be shown as an unavailable board instead of being
    // listed.
    if (lbwire::IsUnimplemented(top->status, top->text) || lbwire::IsUnimplemented(total->status, total->text)) {
        view->unsupported = true;
        co_return;
    }
    for (const Pending* p : {top.get(), total.get()}) {
        if (!p->success) {
            view->failed = true;
            view->failure = p->error;
            co_return;
        }
    }
    // A missing entry (404) leaves the player unranked; any other failure fails the view.
    if (!uid.empty() && !own->success && own->status != 404) {
        view->failed = true;
        view->failure = own->error;
        co_return;
    }

    // The rows are scanned on the worker; their names are then read in one batch (the player's own
    // with them, for the row pinned under the top 100) while the counts may still be on their way.
    job->topText = std::move(top->text);
    vq::RunInBackground([job] {
        job->top = lbwire::ParseQueryRows(job->topText);
        job->topText.clear();
        // The release store pairs with the acquire load in the wait below: once the flag reads
        // true, the parsed rows are visible to this routine as well.
        job->done.store(true, std::memory_order_release);
    });
    vq::WaitUntil scanned([job] { return job->done.load(std::memory_order_acquire); });
    co_await scanned;
    // Has to happen between the two passes: left true, it would end the second wait at once, with
    // the worker still writing. Relaxed order is enough because no worker holds the job at this
    // point.
    job->done.store(false, std::memory_order_relaxed);

    auto got = std::make_shared<Pending>();
    std::vector<std::string> names;
    names.reserve(job->top.entries.size() + 1);
    for (const auto& e : job->top.entries) names.push_back(documents + "users/" + e.uid);
    // Avoids asking twice for the name of a player who is already among the top rows.
    const bool mineListed = job->mine && std::any_of(job->top.entries.begin(), job->top.entries.end(),
                                                     [&](const LeaderboardEntry& e) { return e.uid == uid; });
    if (job->mine && !mineListed) names.push_back(documents + "users/" + uid);
    if (!names.empty())
        StartRoutine(SendQuery("", "batchGet", lbwire::NamesBatchGetBody(names), kMaxSmallAnswer, Keep(got)));
    else
        got->done = true;

    vq::WaitUntil all([above, tied, got] { return above->done && tied->done && got->done; });
    co_await all;
    if (job->mine) {
        for (const Pending* p : {above.get(), tied.get()}) {
            if (!p->success) {
                view->failed = true;
                view->failure = p->error;
                co_return;
            }
        }
    }

    // The counts and the names scanned, the rows ranked and their names matched: on the worker too.
    job->totalText = std::move(total->text);
    job->counted = job->mine.has_value();
    job->aboveText = std::move(above->text);
    job->tiedText = std::move(tied->text);
    // A batchGet that failed leaves the names to be read row by row.
    if (got->success) job->namesText = std::move(got->text);
    vq::RunInBackground([job] {
        job->total = lbwire::ParseCount(job->totalText, "total");
        if (job->counted) {
            auto a = lbwire::ParseCount(job->aboveText, "above");
            auto t = lbwire::ParseCount(job->tiedText, "tied");
            // Both counts are needed; with one missing, before stays empty and the load fails
            // further down rather than show a wrong rank.
            if (a && t) job->before = *a + *t;
        }
        if (!job->namesText.empty()) {
            // Names are matched by user ID because a batchGet does not promise its documents in
            // the order requested.
            std::unordered_map<std::string, std::string> byUid;
            for (auto& [id, name] : lbwire::ParseNames(job->namesText)) byUid.emplace(std::move(id), std::move(name));
            job->names.reserve(job->top.entries.size() + 1);
            // Adds one element per row even where no name was found, so that index i in the names
            // is row i on the board.
            for (const auto& e : job->top.entries) {
                auto it = byUid.find(e.uid);
                job->names.push_back(it == byUid.end() ? std::nullopt : std::optional<std::string>(it->second));
            }
            // The player's own name goes after those of the rows, listed or not, which is the
            // index a pinned row will take.
            if (job->mine) {
                auto it = byUid.find(job->mine->uid);
                job->names.push_back(it == byUid.end() ? std::nullopt : std::optional<std::string>(it->second));
            }
        }
        job->done.store(true, std::memory_order_release);
    });
    vq::WaitUntil finished([job] { return job->done.load(std::memory_order_acquire); });
    co_await finished;

    if (!job->total) {
        view->failed = true;
        view->failure = "the board's count could not be read";
        co_return;
    }
    if (job->counted && !job->before) {
        view->failed = true;
        view->failure = "the player's rank could not be read";
        co_return;
    }
    // Clamped before the cast, since a negative count would turn into a huge unsigned number.
    view->total = static_cast<std::size_t>(std::max(0LL, *job->total));
    view->noDocuments = view->total == 0;
    view->parseError = job->top.error;
    view->rows = std::move(job->top.entries);
    if (!job->names.empty()) {
        view->names = std::move(job->names);
        view->names.resize(view->rows.size() + 1);  // the last one: the player's own, should it be pinned
    }
    if (job->mine) {
        // The rank is one more than the number of entries ahead: none ahead gives rank 1.
        view->rank = static_cast<int>(*job->before) + 1;
        // The rows hold at most the top 100; a lower rank is pinned under them.
        if (view->rank > static_cast<int>(view->rows.size()) && view->rank > 100) {
            LeaderboardEntry pinned = *job->mine;
            // With 100 rows and rank 250, the pinned entry becomes row 101. Without its own rank,
            // PopulateLeaderboard would number it by position and show 101.
            pinned.rank = view->rank;
            view->rows.push_back(std::move(pinned));
        }
    }
    // Drops the spare last name if nothing was pinned: 100 rows keep 100 names, while 101 rows
    // keep all 101.
    if (!view->names.empty()) view->names.resize(view->rows.size());
}

// Fetches the collection page by page and lets the worker rank it. The view's names stay empty
// here, so BindRow fetches them one by one.
vq::Routine VelquorLeaderboard::ListBoard(std::string collection, std::shared_ptr<BoardView> view) {
    auto job = std::make_shared<RankJob>();
    job->uid = userID;
    std::string pageToken;
    for (int page = 0; page < kMaxPages; ++page) {
        std::string query;
        // The token is encoded because it may contain characters that have a meaning of their own
        // in a query string.
        if (!pageToken.empty()) query = "?pageSize=300&pageToken=" + vq::codec::PercentEncode(pageToken);
        auto answer = std::make_shared<Pending>();
        vq::Routine send = Send("GET", collection, query, "", kMaxBoardAnswer, Keep(answer));
        co_await std::move(send);
        // One failed page fails the whole view, since a rank or total taken from part of the board
        // would be wrong.
        if (!answer->success) {
            view->failed = true;
            view->failure = answer->error;
            // An answer stopped at the cap kept its buffer (up to 32 MiB, emptied): handing its pages back
            // to the system takes milliseconds, which the worker spends rather than a frame.
            if (answer->text.capacity() > kMaxSmallAnswer)
                vq::RunInBackground([dropped = std::make_shared<std::string>(std::move(answer->text))] {});
            co_return;
        }
        // Must come before the next line, which moves the text away.
        pageToken = lbwire::ExtractNextPageToken(answer->text);
        job->pages.push_back(std::move(answer->text));
        if (pageToken.empty()) break;
    }

    // Scanning and ranking a large board takes milliseconds: off the main thread.
    vq::RunInBackground([job] {
        std::vector<LeaderboardEntry> all;
        for (const auto& text : job->pages) {
            auto r = lbwire::ParseLeaderboardData(text);
            job->noDocuments = job->noDocuments && r.noDocuments;
            // Only the first error is kept; pages after a faulty one are still added.
            if (!r.error.empty() && job->error.empty()) job->error = r.error;
            if (all.empty()) all = std::move(r.entries);
            else all.insert(all.end(), std::make_move_iterator(r.entries.begin()), std::make_move_iterator(r.entries.end()));
        }
        job->pages.clear();
        // Ranking comes before RowsToShow, which needs the rank, and the total counts the whole
        // list rather than the rows picked from it.
        job->rank = lbwire::RankEntries(all, job->uid);
        job->total = all.size();
        job->rows = lbwire::RowsToShow(all, job->rank);
        job->done.store(true, std::memory_order_release);
    });
    vq::WaitUntil finished([job] { return job->done.load(std::memory_order_acquire); });
    co_await finished;
    view->noDocuments = job->noDocuments;
    view->parseError = job->error;
    view->rank = job->rank;
    view->total = job->total;
    view->rows = std::move(job->rows);
}

// Makes sure at least count rows exist, adding only what is missing. Returns false, with nothing
// made, when the prefab or the content is not set.
bool VelquorLeaderboard::EnsureRows(std::size_t count) {
    if (!leaderboardEntryPrefab || !leaderboardContent) return false;
    // Rows destroyed with their content (a rebuilt scene) are made again.
    if (std::any_of(rows_.begin(), rows_.end(), [](const RowSlot& r) { return !r.row; })) {
        // If one row is gone the survivors are destroyed too, so that slot numbers and the order
        // under the content keep matching.
        for (auto& r : rows_)
            if (r.row) vq::Destroy(r.row.Get());
        rows_.clear();
    }
    while (rows_.size() < count) {
        vq::SceneObject* row = vq::Instantiate(leaderboardEntryPrefab, &leaderboardContent->transform());
        row->SetActive(true);
        RowSlot slot;
        slot.row = row;
        if (auto* img = row->GetComponent<vq::Image>()) {
            slot.frame = img;
            // Kept so that BindRow can undo the player's highlight when the row later shows
            // somebody else.
            slot.frameColor = img->color;
        }
        for (auto* t : row->GetComponentsInChildren<vq::Text>(false)) slot.labels.emplace_back(t);
        if (slot.labels.size() > 1) {
            // A rank never wraps under itself: FitRankColumn widens its column instead.
            slot.labels[0]->horizontalOverflow = vq::HorizontalWrapMode::Overflow;
            // The template's sizes are recorded once, before any widening. FitRankColumn works
            // from them, so repeated loads do not add up.
            slot.rankSize = vq::RectTransform::Of(slot.labels[0]->gameObject())->sizeDelta;
            auto* name = vq::RectTransform::Of(slot.labels[1]->gameObject());
            slot.namePos = name->anchoredPosition;
            slot.nameSize = name->sizeDelta;
        }
        // The row is active while its parts are collected, then stays hidden until BindRow has an
        // entry for it.
        row->SetActive(false);
        rows_.push_back(std::move(slot));
    }
    return true;
}

// Adds at most kRowsPerFrame rows and then waits a frame, so that making them all does not stall a
// single one. The size is read again on each pass, as PopulateLeaderboard may have made the rest
// meanwhile.
vq::Routine VelquorLeaderboard::PrepareRows(std::size_t count) {
    while (rows_.size() < count && EnsureRows(std::min(count, rows_.size() + kRowsPerFrame))) co_await vq::NextFrame();
    // An empty handle lets a later load start this again if the rows were lost.
    prepareRoutine_ = {};
}

// Makes any rows that are still missing at once, sizes the content and binds entry i to slot i.
// Without a prefab or content it shows nothing.
void VelquorLeaderboard::PopulateLeaderboard(const BoardView& view, std::uint64_t generation) {
    const auto& entries = view.rows;
    if (EnsureRows(entries.size())) {
        // Stays 0 when there are no rows, which happens on an empty board. Otherwise 100 rows with
        // a height of 80 give (80 + 10) x 100 = 9000.
        float h = 0.0f;
        if (!rows_.empty())
            if (auto* rt = rows_.front().row->GetComponent<vq::RectTransform>()) h = rt->sizeDelta.y;
        leaderboardContent->SetSizeWithCurrentAnchors(vq::RectAxis::Vertical,
                                                      (h + 10.0f) * static_cast<float>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            // Null when the names were not read with the rows or this one was not found; BindRow
            // then fetches it.
            const std::string* known = i < view.names.size() && view.names[i] ? &*view.names[i] : nullptr;
            BindRow(i, e, e.rank > 0 ? e.rank : static_cast<int>(i + 1), known, generation);
        }
    }
}

// Fills one row for one entry. The slot must already exist, which EnsureRows has seen to. Labels
// are addressed by position in the prefab, and the size checks let a prefab with fewer texts be
// filled as far as it goes.
void VelquorLeaderboard::BindRow(std::size_t slot, const LeaderboardEntry& entry, int rank, const std::string* knownName,
                                 std::uint64_t generation) {
    RowSlot& r = rows_[slot];
    // Stamped before the name is requested, because the callback compares it to tell whether the
    // row still belongs to this load.
    r.generation = generation;
    r.row->SetActive(true);
    ++rowCount_;
    const auto& labels = r.labels;
    if (labels.size() > 1) {
        if (knownName) {
            bridge::SetLabel(labels[1], *knownName);
        } else {
            bridge::SetLabel(labels[1], "Loading Username...");
            // The row may show another load's entry when the name arrives: the name is then dropped.
            vq::Ref<VelquorLeaderboard> self(this);
            FetchUserName(entry.uid, [self, slot, generation](const std::string& name) {
                if (!self || slot >= self->rows_.size()) return;
                const RowSlot& now = self->rows_[slot];
                if (now.generation == generation && now.labels.size() > 1) bridge::SetLabel(now.labels[1], name);
            });
        }
    }
    if (labels.size() > 2) {
        bridge::SetLabel(labels[0], std::to_string(rank));
        // Comes after the rank is written, since the width is measured from that text.
        FitRankColumn(*labels[0], *labels[1], r.rankSize, r.namePos, r.nameSize);
        if (labels.size() > 3) bridge::SetLabel(labels[3], std::to_string(entry.highScore));
        if (labels.size() > 5) bridge::SetLabel(labels[5], std::to_string(entry.collectibles));
    }
    // Every bind sets the colour one way or the other; a reused row would otherwise keep the
    // highlight from an earlier load.
    if (r.frame) r.frame->color = entry.uid == userID ? vq::Color{1.0f, 0.9f, 0.6f, 1.0f} : r.frameColor;
}

// Widens the rank column for long numbers and takes the space from the name. With a template width
// of 60 and a text 70 wide, extra is 70 + 14 - 60 = 24: the rank becomes 84 wide, and the name
// starts 24 further right and is 24 narrower.
void VelquorLeaderboard::FitRankColumn(vq::Text& rank, vq::Text& name, vq::Vector2 rankSize, vq::Vector2 namePos,
                                       vq::Vector2 nameSize) {
    auto* rankRect = vq::RectTransform::Of(rank.gameObject());
    auto* nameRect = vq::RectTransform::Of(name.gameObject());
    if (!rankRect || !nameRect) return;
    float extra = 0.0f;
    // Three digits fit every template; only longer ranks are measured (one label a load, not a hundred).
    if (rank.text.size() > 3) {
        // Back to the template size first, so that the text is not measured in a column widened by
        // an earlier load.
        rankRect->SetSizeDelta(rankSize);
        extra = std::max(0.0f, rank.preferredWidth() + 14.0f - rankSize.x);
    }
    // These also run when extra is 0, which returns a previously widened row to the template
    // layout.
    rankRect->SetSizeDelta({rankSize.x + extra, rankSize.y});
    nameRect->SetAnchoredPosition({namePos.x + extra, namePos.y});
    nameRect->SetSizeDelta({nameSize.x - extra, nameSize.y});
}
