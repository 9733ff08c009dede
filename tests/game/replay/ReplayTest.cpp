// Run records of the real scene: a desktop-style run (uneven frame times, keys, a gamepad's presses,
// mouse clicks on the menu) is recorded, kept in the data folder, and replayed headless to the same
// state; a one-byte change in its input changes the run. The ghost follows the best run and never
// touches anything.
#include <cstring>
#include <fstream>

#include "tests/game/SceneWorld.h"
#include "game/replay/GhostShip.h"
#include "platform/render/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/core/Screen.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiModule.h"
#include "platform/ui/Toggle.h"
#include "platform/replay/ReplayFile.h"
#include "game/scene/RunReplays.h"

using namespace gametest;

namespace {

class ReplayTest : public SceneWorld {
protected:
    // Frame times like a desktop's: whole 0.1 ms mostly jittering around 8.3 ms, a stall, and a few odd ones.
    static double FrameTime(int f) {
        if (f % 997 == 500) return 0.0711;          // a stall (more than a fixed step's worth)
        if (f % 301 == 7) return 1.0 / 144.0;       // not a whole number of ticks
        return static_cast<double>(79 + (f * 37) % 9) / 10000.0;
    }

    // Plays from the menu: PLAY clicked with the mouse, then lane changes, jumps and slides from the
    // keyboard and a pad until the run ends (or two minutes pass).
    void PlayRecordedRun() {
        ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
        for (int f = 0; f < 240; ++f) vq::Engine::Get().Frame(FrameTime(f));
        int f = 240;
        // The day's reward panel opens by itself on a first launch: closed with the mouse, like PLAY.
        if (vq::SceneObject* close = vq::SceneObject::Find("DailyRewardCloseButton"); close && close->activeInHierarchy())
            Click(close, f);
        vq::SceneObject* play = vq::SceneObject::Find("PlayButton");
        ASSERT_NE(play, nullptr);
        Click(play, f);
        auto gm = GameManager::Instance;
        ASSERT_TRUE(gm);
        ASSERT_FALSE(gm->isInMenu) << "the click did not start the run";
        const vq::KeyCode keys[] = {vq::KeyCode::LeftArrow, vq::KeyCode::RightArrow, vq::KeyCode::UpArrow,
                                    vq::KeyCode::RightArrow, vq::KeyCode::DownArrow, vq::KeyCode::LeftArrow};
        for (; f < 120 * 120 && !gm->isGameOver; ++f) {
            if (f % 97 == 0) vq::Input::FeedKey(keys[(f / 97) % 6], true);
            if (f % 97 == 3) vq::Input::FeedKey(keys[(f / 97) % 6], false);
            if (f % 433 == 11) vq::Input::FeedDirection(f % 2 ? vq::SwipeDirection::Left : vq::SwipeDirection::Right);
            vq::Engine::Get().Frame(FrameTime(f));
        }
        ASSERT_TRUE(gm->isGameOver) << "the run did not end in two minutes";
    }

    static void Click(vq::SceneObject* o, int& f) {
        auto* rt = vq::RectTransform::Of(o);
        ASSERT_NE(rt, nullptr);
        const vq::Vector2 c = rt->localToScreen().Apply(rt->rect().center());
        vq::Input::FeedMouseMove(c);
        vq::Input::FeedMouseButton(0, true, c);
        vq::Engine::Get().Frame(FrameTime(f++));
        vq::Input::FeedMouseButton(0, false, c);
        vq::Engine::Get().Frame(FrameTime(f++));
        for (int i = 0; i < 30; ++i) vq::Engine::Get().Frame(FrameTime(f++));
    }

    // Replays `rec` in this process, as `velquor --replay` does, and returns the verdict.
    std::string Replay(vq::replay::Record rec) {
        std::string err;
        EXPECT_TRUE(scene::PrepareReplay(std::move(rec), dir / "scratch", false, &err)) << err;
        EXPECT_TRUE(vq::SceneManager::LoadSceneNow(0));
        vq::replay::Player* p = scene::ActiveReplay();
        EXPECT_NE(p, nullptr);
        if (!p) return "no player";
        while (!p->done()) p->Step();
        return scene::ReplayVerdict();
    }

    static void ReinstallUi() {
        if (vq::UiModule* ui = vq::GetUiModule()) vq::Engine::Get().RemoveModule(ui);
        vq::InstallUi();
    }

    static std::string ReadBytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ReplayTest, RecordedRunReplaysToTheSameStateAndOneChangedByteChangesIt) {
    vq::Prefs::SetInt("HighScore", 3);  // stored state the run reads
    PlayRecordedRun();
    auto gm = GameManager::Instance;
    const int score = gm->score;
    const std::uint64_t hash = scene::GameStateHash();
    const std::string stateAtEnd = scene::ReplayStateJson();

    // Kept: last and best, the same run.
    ASSERT_TRUE(std::filesystem::exists(scene::LastRunFile()));
    ASSERT_TRUE(std::filesystem::exists(scene::BestRunFile()));
    const std::string bytes = ReadBytes(scene::LastRunFile());
    EXPECT_EQ(bytes, ReadBytes(scene::BestRunFile()));
    auto rec = vq::replay::Decode(bytes);
    ASSERT_TRUE(rec) << rec.error();
    EXPECT_EQ(rec->result.score, score);
    EXPECT_EQ(rec->result.stateHash, hash);
    EXPECT_GT(rec->events.size(), 10u);
    EXPECT_FALSE(rec->ghost.empty());
    ASSERT_NE(rec->start.Find("prefs"), nullptr);
    EXPECT_NE(rec->start.Find("prefs")->find("HighScore"), std::string::npos);

    // The replay runs from a scratch folder: the player's saves stay as they were.
    const std::string prefsBefore = ReadBytes(dir / "prefs.json");
    EXPECT_EQ(Replay(*rec), "");
    EXPECT_EQ(scene::ReplayStateJson(), stateAtEnd);
    EXPECT_EQ(ReadBytes(dir / "prefs.json"), prefsBefore);

    // The first press of LeftArrow turned into RightArrow: one byte of the file (besides its
    // checksum) differs, and the run no longer ends as recorded.
    vq::replay::Record oneByte = *rec;
    for (auto& e : oneByte.events)
        if (e.kind == vq::FeedEvent::Kind::Key && e.key == vq::KeyCode::LeftArrow && e.down) {
            e.key = vq::KeyCode::RightArrow;
            break;
        }
    const std::string a = vq::replay::Encode(*rec), b = vq::replay::Encode(oneByte);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i + 4 < a.size(); ++i) differing += a[i] != b[i];
    EXPECT_EQ(differing, 1);
    const std::string verdict = Replay(*vq::replay::Decode(b));
    EXPECT_NE(verdict, "");
    EXPECT_NE(verdict.find("state hash"), std::string::npos) << verdict;
}

// Where no frame is shown (the verifier, a headless replay) what only a frame would show is left
// undone: the run, mouse clicks on the menu included, still ends in the recorded state.
TEST_F(ReplayTest, ReplayedWhereNoFrameIsShownItEndsTheSame) {
    PlayRecordedRun();
    const std::string stateAtEnd = scene::ReplayStateJson();
    auto rec = vq::replay::Decode(ReadBytes(scene::LastRunFile()));
    ASSERT_TRUE(rec) << rec.error();
    struct Restore {
        ~Restore() {
            vq::Screen::drawn = true;
            ReinstallUi();
        }
    } restore;
    vq::Screen::drawn = false;
    ReinstallUi();  // its elements' tweens hold their writes back from now on
    EXPECT_EQ(Replay(*rec), "");
    EXPECT_EQ(scene::ReplayStateJson(), stateAtEnd);
}

TEST_F(ReplayTest, GhostFollowsTheBestRunWithoutAColliderAndTheSettingHidesIt) {
    PlayRecordedRun();
    ASSERT_TRUE(scene::HasBestRun());
    auto path = scene::BestGhostPath();
    ASSERT_TRUE(path);
    ASSERT_GT(path->samples.size(), 10u);

    // A new run in the same folder: the menu offers the best run, and the ghost rides its path.
    GameManager::skipMenuOnLoad = false;
    Load();
    vq::SceneObject* watch = vq::SceneObject::Find("WatchBestRunButton");
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->activeInHierarchy());
    auto ghost = GhostShip::Instance;
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->gameObject()->GetComponentsInChildren<vq::Collider>(true).empty()) << "the ghost has a collider";
    vq::SceneObject* toggleObj = vq::SceneObject::Find("GhostToggle");
    ASSERT_NE(toggleObj, nullptr);
    auto* toggle = toggleObj->GetComponent<vq::Toggle>();
    // Longer in the menu than the best run was (the ship flies on in the menu): the ghost's place
    // is reckoned from where each run started, not from where the best run's session had got to.
    StepSeconds(6.0);
    Press("PlayButton");
    StepSeconds(2.0);
    ASSERT_TRUE(ghost->showing());
    vq::Vector3 want;
    ASSERT_TRUE(GhostShip::PositionAt(*path, GameManager::Instance->GetGameTime(), &want));
    const vq::Vector3 at = ghost->transform().position();
    // Both runs flew their first two seconds at the starting speed: level with the ship.
    EXPECT_NEAR(at.z, PlayerController::Instance->transform().position().z, 0.5f);
    EXPECT_NEAR(at.x, want.x, 0.5f);
    // In view of the camera, ahead of its lens, not at the bottom edge behind the ship.
    auto* cam = vq::Camera::main();
    ASSERT_NE(cam, nullptr);
    EXPECT_GT(at.z - cam->transform().position().z, 5.0f);
    ASSERT_NE(ghost->visual, nullptr);
    EXPECT_TRUE(ghost->visual->activeSelf());
    // It flies where the ship flies: its hull over the floor at the height of the ship's (which bobs a
    // few hundredths), not sunk into the floor.
    vq::SceneObject* ship = vq::SceneObject::Find("PlayerShip");
    ASSERT_NE(ship, nullptr);
    vq::Transform* model = ship->transform().Find("ShipModel");
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->childCount(), 0);
    vq::Transform* shipBody = model->GetChild(0)->Find("Body");
    ASSERT_NE(shipBody, nullptr);
    EXPECT_NEAR(ghost->visual->transform().position().y - at.y,
                shipBody->position().y - ship->transform().position().y, 0.1f);

    ASSERT_NE(toggle, nullptr);
    toggle->SetIsOn(false);
    Step();
    EXPECT_FALSE(ghost->showing());
    EXPECT_FALSE(ghost->visual->activeSelf());
    EXPECT_EQ(vq::Prefs::GetInt("ShowGhost", 1), 0);
}

TEST_F(ReplayTest, WatchBestRunPlaysItInTheGameAndLeavesTheSavesAsTheyWere) {
    PlayRecordedRun();
    const int bestScore = GameManager::Instance->score;
    vq::Prefs::SetString("SavedUsername", "Ada");  // a change made after the best run
    vq::Prefs::Save();
    GameManager::skipMenuOnLoad = false;
    Load();
    const std::string prefsBefore = ReadBytes(dir / "prefs.json");
    const std::string bestBefore = ReadBytes(scene::BestRunFile());
    Press("WatchBestRunButton");
    Step();  // the scene is rebuilt for the playback at the end of the click's frame
    vq::replay::Player* p = scene::ActiveReplay();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->controlsTaken());
    // The first frame shown is the run's: the menu and the gift panel before it (two seconds of
    // the recording) are simulated at once, not shown.
    ASSERT_TRUE(scene::DriveReplayFrame(1.0 / 120.0));
    ASSERT_TRUE(GameManager::Instance);
    EXPECT_FALSE(GameManager::Instance->isInMenu);
    EXPECT_GT(GameManager::Instance->GetGameTime(), 0.0f);
    EXPECT_LT(GameManager::Instance->GetGameTime(), 0.05f);
    // The devices do not reach the game during the playback: a key only works the controls.
    vq::Input::FeedKey(vq::KeyCode::Alpha4, true);
    vq::Input::FeedKey(vq::KeyCode::Alpha4, false);
    EXPECT_EQ(p->speed(), 4);
    int guard = 0;
    bool sawEnd = false;
    while (scene::ActiveReplay() && guard++ < 120 * 200) {
        if (!sawEnd && scene::ActiveReplay()->done()) {
            sawEnd = true;
            EXPECT_EQ(scene::ReplayVerdict(), "");  // the best run, to its recorded end
            EXPECT_EQ(GameManager::Instance->score, bestScore);
        }
        ASSERT_TRUE(scene::DriveReplayFrame(1.0 / 120.0));
    }
    EXPECT_TRUE(sawEnd);
    ASSERT_EQ(scene::ActiveReplay(), nullptr) << "the playback did not end";
    // It played the best run to its end (the record's score), then the menu came back with the
    // player's own store.
    auto gm = GameManager::Instance;
    ASSERT_TRUE(gm);
    EXPECT_TRUE(gm->isInMenu);
    EXPECT_EQ(vq::Prefs::GetString("SavedUsername", ""), "Ada");
    EXPECT_EQ(ReadBytes(dir / "prefs.json"), prefsBefore);
    EXPECT_EQ(ReadBytes(scene::BestRunFile()), bestBefore);
    EXPECT_EQ(vq::DataFolder::Path(), dir);
    EXPECT_GT(bestScore, 0);
}

TEST_F(ReplayTest, NoBestRunNoWatchButtonAndNoGhost) {
    Load();
    vq::SceneObject* watch = vq::SceneObject::Find("WatchBestRunButton");
    EXPECT_TRUE(watch == nullptr || !watch->activeInHierarchy());
    ASSERT_TRUE(GhostShip::Instance);
    EXPECT_FALSE(GhostShip::Instance->path);
}

TEST(GhostPath, InterpolatesBetweenSamplesAndEndsWithThePath) {
    GhostShip::Path p;
    p.interval = 0.5f;
    p.samples = {{0, 0, 0}, {2, 0, 10}, {2, 1, 20}};
    vq::Vector3 v;
    ASSERT_TRUE(GhostShip::PositionAt(p, 0.25f, &v));
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 5.0f);
    ASSERT_TRUE(GhostShip::PositionAt(p, 0.75f, &v));
    EXPECT_FLOAT_EQ(v.y, 0.5f);
    EXPECT_FALSE(GhostShip::PositionAt(p, 1.0f, &v));
    EXPECT_FALSE(GhostShip::PositionAt(p, -0.1f, &v));
    GhostShip::Path empty;
    EXPECT_FALSE(GhostShip::PositionAt(empty, 0.0f, &v));
}

}  // namespace
