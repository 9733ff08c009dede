#pragma once
// A leaderboard view's UI as the tests and benches give it: a canvas with the list's content, the rank
// and total labels, and a row prefab of six labels (rank, name, two captions and two numbers), in the
// order the board fills them.
#include <string>

#include "game/online/VelquorLeaderboard.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace gametest {

inline void AttachLeaderboardRows(VelquorLeaderboard* lb) {
    auto* canvas = vq::UiFactory::CreateCanvas("Canvas");
    auto* content = vq::UiFactory::CreateRect("Content", canvas->gameObject());
    lb->leaderboardContent = content;
    lb->currentRankText = vq::UiFactory::CreateText(canvas->gameObject(), {.name = "Rank", .text = "", .fontSize = 30});
    lb->totalPlayersText = vq::UiFactory::CreateText(canvas->gameObject(), {.name = "Total", .text = "", .fontSize = 30});
    lb->leaderboardEntryPrefab = {"Row", [] {
                                      auto* row = vq::UiFactory::CreateImage("Row", nullptr, vq::Color::White());
                                      vq::RectTransform::Of(row->gameObject())->SetSizeDelta({900, 80});
                                      for (int i = 0; i < 6; ++i)
                                          vq::UiFactory::CreateText(row->gameObject(), {.name = "L" + std::to_string(i), .text = "-", .fontSize = 20});
                                      return row->gameObject();
                                  }};
}

}  // namespace gametest
