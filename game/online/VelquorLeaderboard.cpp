#include "game/online/VelquorLeaderboard.h"

#include <chrono>
#include <filesystem>
#include <random>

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
    return std::mt19937(static_cast<std::uint32_t>(vq::Clock::UtcNow().UnixMilliseconds() & 0xFFFFFFFF));
}

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

std::string Shorten(const std::string& s, std::size_t n = 500) {
    return s.size() <= n ? s : s.substr(0, n) + "...";
}

}  // namespace

const char* LeaderboardTypeName(LeaderboardType t) {
    switch (t) {
        case LeaderboardType::Weekly: return "Weekly";
        case LeaderboardType::Daily: return "Daily";
        default: return "AllTime";
    }
}

std::string VelquorLeaderboard::GetCurrentWeekString() {
    vq::DateTime d = vq::Clock::UtcNow();
    return lbwire::WeekKey(d.Year(), d.Month(), d.Day());
}

std::string VelquorLeaderboard::GetCurrentDateString() {
    vq::DateTime d = vq::Clock::UtcNow();
    return lbwire::DateKey(d.Year(), d.Month(), d.Day());
}

std::vector<LeaderboardEntry> VelquorLeaderboard::ParseLeaderboardData(const std::string& jsonResponse) {
    auto r = lbwire::ParseLeaderboardData(jsonResponse);
    if (r.noDocuments) vq::Log::Info("📭 No leaderboard entries found.");
    if (!r.error.empty()) vq::Log::Error("❌ Error parsing leaderboard data: " + r.error);
    return std::move(r.entries);
}

std::string VelquorLeaderboard::GenerateRandomUsername() {
    std::mt19937 g = ClockSeeded();
    int first = std::uniform_int_distribution<int>(0, 7)(g);
    int second = std::uniform_int_distribution<int>(0, 7)(g);
    int number = std::uniform_int_distribution<int>(1000, 9998)(g);
    return lbwire::GenerateName(first, second, number);
}

void VelquorLeaderboard::Awake() {
    if (!Instance) Instance = this;
}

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
    if (usernameInput) usernameInput->SetTextWithoutNotify(username);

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

    SubmitPlayerInfo();
}

void VelquorLeaderboard::SubmitPlayerInfo() {
    if (usernameInput) username = Trim(usernameInput->text());
    if (username.empty()) {
        username = vq::Prefs::GetString("SavedUsername", "VedazEzaro_0000");
        vq::Log::Warning("⚠ Username input was empty, using saved username.");
    } else {
        vq::Prefs::SetString("SavedUsername", username);
        vq::Prefs::Save();
        vq::Log::Info("✅ Username updated and saved: " + username);
    }
    SaveUserInfo(userID, username, vq::Device::Model() + " | " + vq::Device::OperatingSystem());
    int total = vq::Prefs::GetInt("TotalCollectibles", 0);
    if (vq::OnlineServices::Settings().uploadRuns)
        StartRoutine(UploadRunThenBoards(userID, total));
    else
        SaveBoards(userID, total);
    if (profilePanel) profilePanel->SetActive(false);
}

void VelquorLeaderboard::OnSubmit() {
    SubmitPlayerInfo();
    LoadLeaderboard();
}

void VelquorLeaderboard::ShowLeaderboard() {
    if (leaderboardPanel) leaderboardPanel->SetActive(true);
    LoadLeaderboard();
}

void VelquorLeaderboard::HideLeaderboard() {
    if (leaderboardPanel) leaderboardPanel->SetActive(false);
    // An answer still on its way belongs to a closed screen now.
    closedGeneration_ = loadGeneration_;
}

void VelquorLeaderboard::SwitchLeaderboard(LeaderboardType type) {
    currentLeaderboardType = type;
    UpdateTabVisuals();
    LoadLeaderboard();
    LogAnalyticsEvent("leaderboard_tab_switch",
                     {{"user_id", userID}, {"tab_type", std::string(LeaderboardTypeName(type))}});
}

void VelquorLeaderboard::UpdateTabVisuals() {
    auto paint = [&](const vq::Ref<vq::Image>& img, LeaderboardType t) {
        if (img) img->color = currentLeaderboardType == t ? selectedTabColor : unselectedTabColor;
    };
    paint(allTimeIndicator, LeaderboardType::AllTime);
    paint(weeklyIndicator, LeaderboardType::Weekly);
    paint(dailyIndicator, LeaderboardType::Daily);
}

void VelquorLeaderboard::ClearLeaderboard() {
    if (!leaderboardContent) return;
    auto& t = leaderboardContent->transform();
    for (int i = t.childCount() - 1; i >= 0; --i) vq::Destroy(t.GetChild(i)->gameObject());
    rowCount_ = 0;
}

// ---------------------------------------------------------------- requests

vq::Routine VelquorLeaderboard::Send(std::string method, std::string path, std::string query, std::string body,
                                     std::size_t cap, std::function<void(Answer&)> done) {
    return DocumentRequest::Send({projectId, std::move(method), std::move(path), std::move(query), std::move(body), cap},
                                 std::move(done));
}

void VelquorLeaderboard::SaveUserInfo(const std::string& uid, const std::string& name, const std::string& device) {
    std::string body = lbwire::ProfileBody(name, device, vq::Clock::UtcNow().ToGeneralString());
    StartRoutine(Send("PATCH", "users/" + uid, "", std::move(body), kMaxSmallAnswer, [name](Answer& a) {
        if (a.success)
            vq::Log::Info("✅ Username saved: " + name);
        else
            vq::Log::Error("❌ Failed to save username: " + a.error);
    }));
}

vq::Routine VelquorLeaderboard::SaveBoardEntry(std::string collection, std::string uid, int collectibles) {
    std::string entry =
        lbwire::EntryBody(collectibles, vq::Prefs::GetInt("HighScore", 0), vq::Clock::UtcNow().ToGeneralString());
    Answer first;
    // Built into a named routine first: no temporaries live across the wait (g++ 12 destroys such
    // temporaries wrongly when the waiting frame is torn down).
    std::function<void(Answer&)> keep = [&first](Answer& a) { first = std::move(a); };
    vq::Routine send = Send("PATCH", collection + "/" + uid, "", entry, kMaxSmallAnswer, std::move(keep));
    co_await std::move(send);
    // A server that keeps only verified scores: the run that scored it goes up, then the entry again.
    const bool wantsRun = first.status == 403 && first.text.find("verified run") != std::string::npos;
    if (wantsRun) {
        vq::Routine upload = EnsureRunUploaded(uid);
        co_await std::move(upload);
        if (runUpload_ == RunUpload::Verified) {
            Answer again;
            std::function<void(Answer&)> keepAgain = [&again](Answer& a) { again = std::move(a); };
            vq::Routine resend = Send("PATCH", collection + "/" + uid, "", entry, kMaxSmallAnswer, std::move(keepAgain));
            co_await std::move(resend);
            first = std::move(again);
        } else {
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
        vq::Log::Error("❌ Failed to upload collectibles to " + collection + ": " + first.error);
        // A server that verifies runs says why it refused a score (no verified run backs it).
        if (first.status == 403) vq::Log::Error("Response: " + Shorten(first.text));
    }
}

vq::Routine VelquorLeaderboard::EnsureRunUploaded(std::string uid) {
    if (runUpload_ == RunUpload::InFlight) {
        vq::WaitUntil settled([this] { return runUpload_ != RunUpload::InFlight; });
        co_await settled;
        co_return;
    }
    if (runUpload_ != RunUpload::None) co_return;
    runUpload_ = RunUpload::InFlight;
    auto record = vq::DataFolder::ReadText(std::filesystem::path(kReplayFolder) / kBestRunFile);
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
        runUploadWhy_ = answer.error + " " + Shorten(answer.text);
        runUpload_ = RunUpload::Refused;
    }
}

void VelquorLeaderboard::SaveBoards(const std::string& uid, int collectibles) {
    SaveCollectibles(uid, collectibles);
    SaveWeeklyCollectibles(uid, collectibles);
    SaveDailyCollectibles(uid, collectibles);
}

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
                vq::Log::Error("❌ The best run was not verified by the leaderboard: " + a.error + " " + Shorten(a.text));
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
    StartRoutine(SaveBoardEntry("weeklyLeaderboard/" + GetCurrentWeekString() + "/collectibles", uid, collectibles));
}

void VelquorLeaderboard::SaveDailyCollectibles(const std::string& uid, int collectibles) {
    StartRoutine(SaveBoardEntry("dailyLeaderboard/" + GetCurrentDateString() + "/collectibles", uid, collectibles));
}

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
        if (auto* s = std::get_if<std::string>(&value)) params.emplace_back(name, *s);
        else if (auto* i = std::get_if<int>(&value)) params.emplace_back(name, std::int64_t{*i});
        else if (auto* l = std::get_if<std::int64_t>(&value)) params.emplace_back(name, *l);
        else if (auto* f = std::get_if<float>(&value)) params.emplace_back(name, static_cast<double>(*f));
        else if (auto* d = std::get_if<double>(&value)) params.emplace_back(name, *d);
        else if (auto* b = std::get_if<bool>(&value)) params.emplace_back(name, std::int64_t{*b ? 1 : 0});
        // no value: left out, as the document leaves it out
    }
    try {
        vq::AnalyticsClient::Get().LogEvent(eventName, params);
    } catch (const std::exception& e) {
        vq::Log::Error("❌ Failed to send event " + eventName + ": " + e.what());
    }
}

// ---------------------------------------------------------------- board load

void VelquorLeaderboard::LoadLeaderboard() {
    std::string collection;
    switch (currentLeaderboardType) {
        case LeaderboardType::AllTime: collection = "leaderboardData"; break;
        case LeaderboardType::Weekly: collection = "weeklyLeaderboard/" + GetCurrentWeekString() + "/collectibles"; break;
        case LeaderboardType::Daily: collection = "dailyLeaderboard/" + GetCurrentDateString() + "/collectibles"; break;
    }
    // A newer load supersedes the one still waiting: its answer would only add a second set of rows.
    StopRoutine(loadRoutine_);
    loadRoutine_ = StartRoutine(LoadBoard(++loadGeneration_, std::move(collection)));
}

namespace {
struct RankJob {
    std::vector<std::string> pages;
    std::string uid;
    std::vector<LeaderboardEntry> rows;
    int rank = 0;
    std::size_t total = 0;
    bool noDocuments = true;
    std::string error;
    std::atomic<bool> done{false};
};
}  // namespace

vq::Routine VelquorLeaderboard::LoadBoard(std::uint64_t generation, std::string collection) {
    loading_ = true;
    if (loadingPanel) loadingPanel->SetActive(true);
    ClearLeaderboard();

    auto job = std::make_shared<RankJob>();
    job->uid = userID;
    std::string pageToken;
    bool failed = false;
    std::string failure;
    for (int page = 0; page < kMaxPages; ++page) {
        std::string query;
        if (!pageToken.empty()) query = "?pageSize=300&pageToken=" + vq::codec::PercentEncode(pageToken);
        Answer answer;
        std::function<void(Answer&)> keep = [&answer](Answer& a) { answer = std::move(a); };
        vq::Routine send = Send("GET", collection, query, "", kMaxBoardAnswer, std::move(keep));
        co_await std::move(send);
        if (!answer.success) {
            failed = true;
            failure = answer.error;
            break;
        }
        pageToken = lbwire::ExtractNextPageToken(answer.text);
        job->pages.push_back(std::move(answer.text));
        if (pageToken.empty()) break;
    }
    if (generation == closedGeneration_) {
        vq::Log::Info("Leaderboard answer arrived after its screen closed; ignored");
        loading_ = false;
        if (loadingPanel) loadingPanel->SetActive(false);
        co_return;
    }
    if (failed) {
        vq::Log::Error(vq::Format("❌ Failed to fetch {0} leaderboard: ", LeaderboardTypeName(currentLeaderboardType)) +
                       failure);
        // Not "Unranked, 0 players": the board is out of reach, and the next opening tries again.
        lastRank_ = 0;
        if (currentRankText) bridge::SetLabel(currentRankText, "Board unavailable");
        if (totalPlayersText) bridge::SetLabel(totalPlayersText, "Offline: try later");
        loading_ = false;
        if (loadingPanel) loadingPanel->SetActive(false);
        co_return;
    }

    // Scanning and ranking a large board takes milliseconds: off the main thread.
    vq::RunInBackground([job] {
        std::vector<LeaderboardEntry> all;
        for (const auto& text : job->pages) {
            auto r = lbwire::ParseLeaderboardData(text);
            job->noDocuments = job->noDocuments && r.noDocuments;
            if (!r.error.empty() && job->error.empty()) job->error = r.error;
            if (all.empty()) all = std::move(r.entries);
            else all.insert(all.end(), std::make_move_iterator(r.entries.begin()), std::make_move_iterator(r.entries.end()));
        }
        job->pages.clear();
        job->rank = lbwire::RankEntries(all, job->uid);
        job->total = all.size();
        job->rows = lbwire::RowsToShow(all, job->rank);
        job->done.store(true, std::memory_order_release);
    });
    vq::WaitUntil finished([job] { return job->done.load(std::memory_order_acquire); });
    co_await finished;
    if (generation == closedGeneration_) {
        vq::Log::Info("Leaderboard answer arrived after its screen closed; ignored");
        loading_ = false;
        if (loadingPanel) loadingPanel->SetActive(false);
        co_return;
    }
    if (job->noDocuments) vq::Log::Info("📭 No leaderboard entries found.");
    if (!job->error.empty()) vq::Log::Error("❌ Error parsing leaderboard data: " + job->error);

    lastRank_ = job->rank;
    if (currentRankText)
        bridge::SetLabel(currentRankText,
                         job->rank > 0 ? vq::Format("Your Rank: #{0}", job->rank) : std::string("Your Rank: Unranked"));
    if (totalPlayersText) bridge::SetLabel(totalPlayersText, vq::Format("Total Players: {0}", job->total));
    // The rows go in a few per frame: a hundred rows with their labels and name requests in one
    // frame would be the longest frame of the menu.
    vq::Routine fill = PopulateLeaderboard(std::move(job->rows), generation);
    co_await std::move(fill);
    loading_ = false;
}

vq::Routine VelquorLeaderboard::PopulateLeaderboard(std::vector<LeaderboardEntry> entries, std::uint64_t generation) {
    if (leaderboardEntryPrefab && leaderboardContent) {
        vq::SceneObject* probe = vq::Instantiate(leaderboardEntryPrefab);
        probe->SetActive(false);
        float h = 0.0f;
        if (auto* rt = probe->GetComponent<vq::RectTransform>()) h = rt->sizeDelta.y;
        vq::Destroy(probe);
        leaderboardContent->SetSizeWithCurrentAnchors(vq::RectAxis::Vertical,
                                                      (h + 10.0f) * static_cast<float>(entries.size()));
        int position = 1;
        for (const auto& e : entries) {
            if (generation != loadGeneration_ || generation == closedGeneration_) break;
            CreateLeaderboardEntry(e, e.rank > 0 ? e.rank : position, userID);
            if (position % kRowsPerFrame == 0) co_await vq::NextFrame();
            ++position;
        }
    }
    if (loadingPanel) loadingPanel->SetActive(false);
}

void VelquorLeaderboard::CreateLeaderboardEntry(const LeaderboardEntry& entry, int rank,
                                                const std::string& currentUserID) {
    vq::SceneObject* row = vq::Instantiate(leaderboardEntryPrefab, &leaderboardContent->transform());
    row->SetActive(true);
    ++rowCount_;
    auto labels = row->GetComponentsInChildren<vq::Text>(false);
    if (labels.size() > 1) {
        vq::Ref<vq::Text> nameLabel(labels[1]);
        bridge::SetLabel(nameLabel, "Loading Username...");
        // The row may be gone when the name arrives (a new load cleared it): the label is then empty.
        FetchUserName(entry.uid, [nameLabel](const std::string& name) {
            if (nameLabel) bridge::SetLabel(nameLabel, name);
        });
    }
    if (labels.size() > 2) {
        bridge::SetLabel(vq::Ref<vq::Text>(labels[0]), std::to_string(rank));
        if (labels.size() > 3) bridge::SetLabel(vq::Ref<vq::Text>(labels[3]), std::to_string(entry.highScore));
        if (labels.size() > 5) bridge::SetLabel(vq::Ref<vq::Text>(labels[5]), std::to_string(entry.collectibles));
    }
    if (entry.uid == currentUserID) {
        if (auto* img = row->GetComponent<vq::Image>()) img->color = {1.0f, 0.9f, 0.6f, 1.0f};
    }
}
