/*
 * Writes one row's rank, name, collectibles and high score into its four labels, the numbers as
 * plain decimal text.
 */
#include "game/online/LeaderboardEntryUI.h"

#include "game/run/EngineBridge.h"

void LeaderboardEntryUI::Setup(int rank, const std::string& username, int collectibles, int highScore) {
    bridge::SetLabel(rankText, std::to_string(rank));
    bridge::SetLabel(usernameText, username);
    bridge::SetLabel(collectiblesText, std::to_string(collectibles));
    bridge::SetLabel(highScoreText, std::to_string(highScore));
}
