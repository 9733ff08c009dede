#pragma once
// The online screens of the menu: the leaderboard panel, the profile (name) panel and the share
// button with its reward pop-up, each built in its own file. Called once by BuildGameScene after
// the menu exists.
class GameManager;

namespace scene {
void BuildLeaderboardUI(GameManager* gm);
void BuildProfileUI();
void BuildShareUI(GameManager* gm);
// The three above plus the analytics manager and the push-notification behaviour.
void BuildOnlineUI(GameManager* gm);
// "push SENDER [TITLE [BODY...]]" for QA scripts.
void RegisterOnlineScriptCommands();
}  // namespace scene
