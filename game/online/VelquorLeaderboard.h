#pragma once
// The online leaderboard: the player's name, the uploads of the profile and the three boards, and
// the panel with its tabs, rank line, player count and rows. The requests go to the document
// service of the online services (the embedded docstore unless another is configured), signed with
// the install's token; the answers are scanned as text (LeaderboardWire.h) on a worker thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/online/DocumentRequest.h"
#include "game/online/LeaderboardWire.h"
#include "platform/core/Engine.h"

namespace vq {
class Button;
class Image;
class InputField;
class Text;
class RectTransform;
}  // namespace vq

enum class LeaderboardType : int { AllTime = 0, Weekly = 1, Daily = 2 };
const char* LeaderboardTypeName(LeaderboardType t);

class VelquorLeaderboard : public vq::Behaviour {
public:
    static inline vq::Ref<VelquorLeaderboard> Instance;

    // "UI References"
    vq::Ref<vq::InputField> usernameInput;
    vq::Ref<vq::Button> submitButton;
    vq::ObjectTemplate leaderboardEntryPrefab;
    vq::Ref<vq::RectTransform> leaderboardContent;
    vq::Ref<vq::SceneObject> profilePanel;
    vq::Ref<vq::SceneObject> leaderboardPanel;
    // "Tab Buttons"
    vq::Ref<vq::Button> allTimeButton, weeklyButton, dailyButton;
    // "Tab Indicators"
    vq::Ref<vq::Image> allTimeIndicator, weeklyIndicator, dailyIndicator;
    // "Display"
    vq::Ref<vq::Text> currentRankText;
    vq::Ref<vq::Text> totalPlayersText;
    vq::Ref<vq::SceneObject> loadingPanel;
    // "Settings"
    std::string projectId = "velquor-game";
    vq::Color selectedTabColor{1.0f, 0.8f, 0.0f, 1.0f};
    vq::Color unselectedTabColor{0.5f, 0.5f, 0.5f, 1.0f};
    bool enableAnalytics = true;

    std::string userID;
    std::string username;
    LeaderboardType currentLeaderboardType = LeaderboardType::AllTime;

    void ShowLeaderboard();
    void HideLeaderboard();
    void OnSubmit();
    void SubmitPlayerInfo();
    void LoadLeaderboard();
    void ClearLeaderboard();
    void SwitchLeaderboard(LeaderboardType type);
    void UpdateTabVisuals();

    void SaveUserInfo(const std::string& uid, const std::string& name, const std::string& device);
    void SaveCollectibles(const std::string& uid, int collectibles);
    void SaveWeeklyCollectibles(const std::string& uid, int collectibles);
    void SaveDailyCollectibles(const std::string& uid, int collectibles);
    void FetchUserName(const std::string& uid, std::function<void(const std::string&)> callback);
    void LogAnalyticsEvent(const std::string& eventName, const lbwire::EventParams& parameters);
    static std::string GetCurrentWeekString();
    static std::string GetCurrentDateString();
    static std::vector<LeaderboardEntry> ParseLeaderboardData(const std::string& jsonResponse);
    static std::string GenerateRandomUsername();

    // Boards listed whole and ranked here instead of queried, as for a service that answered a query
    // with "not implemented" (set by the first such answer; the benchmarks compare both paths).
    static void ListWholeBoards(bool on) { queriesUnsupported_ = on; }

    // Diagnostics: the rank of the last load (0: unranked or none yet) and its rows.
    int lastRank() const { return lastRank_; }
    int rowCount() const { return rowCount_; }
    bool isLoading() const { return loading_; }

    // A row's rank wider than its column (the player's own row, pinned far below the top 100: up to
    // seven digits on a million-player board) takes the width it needs on its one line from the
    // name beside it; a rank that fits leaves both as the template made them (`rankSize`, `namePos`,
    // `nameSize`: the template's rectangles).
    static void FitRankColumn(vq::Text& rank, vq::Text& name, vq::Vector2 rankSize, vq::Vector2 namePos,
                              vq::Vector2 nameSize);

    // The largest answer read: a board page, and any other answer.
    static constexpr std::size_t kMaxBoardAnswer = 32u << 20;
    static constexpr std::size_t kMaxSmallAnswer = 256u << 10;
    static constexpr int kRowsPerFrame = 10;
    static constexpr std::size_t kShownRows = 100;  // the top rows; the player's own may follow

protected:
    void Awake() override;
    void Start() override;

private:
    using Answer = DocumentAnswer;
    vq::Routine Send(std::string method, std::string path, std::string query, std::string body, std::size_t cap,
                     std::function<void(Answer&)> done);
    // POST {documents}[/{parent}]:{verb} (runQuery, runAggregationQuery, batchGet).
    vq::Routine SendQuery(std::string parent, std::string verb, std::string body, std::size_t cap,
                          std::function<void(Answer&)> done);
    vq::Routine SaveBoardEntry(std::string collection, std::string uid, int collectibles);
    // A server that keeps only verified scores refused a board write: the best run (the one the
    // high score comes from) is uploaded once, every refused write waiting for its verdict.
    vq::Routine EnsureRunUploaded(std::string uid);
    enum class RunUpload { None, InFlight, Verified, Refused };
    RunUpload runUpload_ = RunUpload::None;
    std::string runUploadWhy_;
    bool toldWhyUnverified_ = false;
    // Uploads the best run to a server that verifies runs, then writes the three board entries
    // (the server compares their high score with the runs it has verified).
    vq::Routine UploadRunThenBoards(std::string uid, int collectibles);
    void SaveBoards(const std::string& uid, int collectibles);
    vq::Routine LoadBoard(std::uint64_t generation, std::string collection);
    // The board view from queries: the top rows, the player's entry, its rank and the total; ends
    // with `view->unsupported` set when the service does not answer queries.
    struct BoardView;
    vq::Routine QueryBoard(std::string collection, std::shared_ptr<BoardView> view);
    // The whole board, listed page by page and ranked here: for services without queries.
    vq::Routine ListBoard(std::string collection, std::shared_ptr<BoardView> view);
    void ShowBoard(BoardView& view, std::uint64_t generation);
    void PopulateLeaderboard(const BoardView& view, std::uint64_t generation);
    void BindRow(std::size_t slot, const LeaderboardEntry& entry, int rank, const std::string* knownName,
                 std::uint64_t generation);

    // The rows are made once from the template and kept under the content, hidden when unused: a
    // load only rebinds their labels. They are made a few per frame while the first load waits for
    // its answers, so no frame makes them all.
    struct RowSlot {
        vq::Ref<vq::SceneObject> row;
        vq::Ref<vq::Image> frame;
        vq::Color frameColor;
        std::vector<vq::Ref<vq::Text>> labels;
        vq::Vector2 rankSize, namePos, nameSize;  // the template's columns, for FitRankColumn
        std::uint64_t generation = 0;  // the load whose entry it shows
    };
    // Makes rows until `count` exist; false without a template or content.
    bool EnsureRows(std::size_t count);
    vq::Routine PrepareRows(std::size_t count);
    std::vector<RowSlot> rows_;
    vq::RoutineHandle prepareRoutine_;

    // Set once a service answered a board query with "not implemented": its boards are listed.
    static inline bool queriesUnsupported_ = false;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t closedGeneration_ = 0;
    vq::RoutineHandle loadRoutine_;
    int lastRank_ = 0;
    int rowCount_ = 0;
    bool loading_ = false;
};
