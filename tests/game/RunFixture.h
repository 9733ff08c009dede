/*
 * Builds a small run scene in code for the tests that derive from RunWorld. Build creates the
 * camera, ship, spawner and manager objects, adds their components, wires the references between
 * them and hands pointers to the main ones back in a Built. A test adjusts fields through the
 * callback and then steps the frames itself, since Build runs none; TextOf reads afterwards what a
 * label shows.
 */
#pragma once
// A minimal run: a ship with its controller and contact handler, a camera follower, the obstacle
// spawner (no patterns unless a test adds some), the run manager with plain panels and labels.
#include "tests/game/GameTestSupport.h"
#include "game/run/CameraFollow.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "platform/render/Camera.h"
#include "platform/ui/Text.h"

namespace gametest {

class RunWorld : public World {
protected:
    // Plain pointers into the scene: nothing here frees the objects, so a Built is useful only as
    // long as that scene exists.
    struct Built {
        GameManager* gm = nullptr;
        PlayerController* pc = nullptr;
        PlayerCollisionHandler* handler = nullptr;
        ObstacleSpawner* spawner = nullptr;
        CameraFollow* follow = nullptr;
        vq::SceneObject* ship = nullptr;
    };

    vq::Text* Label(const char* name) {
        auto* o = vq::SceneObject::Create(name);
        return o->AddComponent<vq::Text>();
    }
    vq::SceneObject* Panel(const char* name) { return vq::SceneObject::Create(name); }

    // Builds the run; `configure` runs before the first frame (the scene's field values).
    template <class F>
    Built Build(F&& configure) {
        Built b;
        auto* cam = vq::SceneObject::Create("Main Camera");
        cam->tag = "MainCamera";
        cam->AddComponent<vq::Camera>();
        b.follow = cam->AddComponent<CameraFollow>();

        b.ship = vq::SceneObject::Create("PlayerShip");
        b.ship->tag = "Player";
        b.pc = b.ship->AddComponent<PlayerController>();
        b.handler = b.ship->AddComponent<PlayerCollisionHandler>();

        auto* sp = vq::SceneObject::Create("ObstacleSpawner");
        b.spawner = sp->AddComponent<ObstacleSpawner>();
        b.spawner->playerTransform = b.ship;

        auto* gmo = vq::SceneObject::Create("GameManager");
        b.gm = gmo->AddComponent<GameManager>();
        // The panels are bare objects with no graphics. The labels below carry a Text component,
        // so what is written to them can be read back through TextOf.
        b.gm->mainMenuPanel = Panel("MainMenuPanel");
        b.gm->loseUIPanel = Panel("GameOverPanel");
        b.gm->pauseUIPanel = Panel("PausePanel");
        b.gm->gameUIPanel = Panel("GamePanel");
        b.gm->combopanel = Panel("ComboPanel");
        b.gm->scoreText = Label("ScoreText");
        b.gm->highScoreText = Label("HighScoreText");
        b.gm->collectiblesText = Label("CollectiblesText");
        b.gm->totalCollectiblesText = Label("TotalCollectiblesText");
        b.gm->gameTimeText = Label("GameTimeText");
        b.gm->finalScoreText = Label("FinalScoreText");
        b.gm->finalHighScoreText = Label("FinalHighScoreText");
        b.gm->finalCollectiblesText = Label("FinalCollectiblesText");
        b.gm->finalGameTimeText = Label("FinalGameTimeText");
        b.gm->finalHighGameTimeText = Label("FinalHighGameTimeText");
        b.gm->menuHighScoreText = Label("MenuHighScoreText");
        b.gm->menuCollectiblesText = Label("MenuCollectiblesText");
        b.gm->scorePopUpText = Label("ScorePopUpText");
        // Comes last, when the references above are set, so a test can replace or clear any of
        // them.
        configure(b);
        return b;
    }
    Built Build() {
        return Build([](Built&) {});
    }

    static std::string TextOf(const vq::Ref<vq::Text>& t) { return t ? t->text : std::string("<none>"); }
};

}  // namespace gametest
