#pragma once
// One row of the leaderboard with its four labels. The panel fills rows by label position; this
// behaviour serves scenes that bind the labels by name instead.
#include <string>

#include "platform/core/Engine.h"

namespace vq {
class Text;
}

class LeaderboardEntryUI : public vq::Behaviour {
public:
    // "Text Fields"
    vq::Ref<vq::Text> rankText, usernameText, collectiblesText, highScoreText;

    void Setup(int rank, const std::string& username, int collectibles, int highScore);
};
