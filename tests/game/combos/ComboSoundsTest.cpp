// The combo sounds are real, distinct, short effects: audible, never clipped, brief enough to
// follow each other at the pace of close passes (the near miss is the shortest and in stereo).
#include <gtest/gtest.h>

#include <set>

#include "game/combos/ComboSounds.h"

TEST(ComboSoundsTest, EachSoundIsAudibleShortAndUnclipped) {
    const scene::ComboSounds& s = scene::SharedComboSounds();
    struct Case {
        const char* name;
        const vq::AudioClipPtr& clip;
        float maxSeconds;
        int channels;
    };
    const Case cases[] = {{"comboStart", s.start, 0.8f, 1},
                          {"comboIncrease", s.increase, 0.4f, 1},
                          {"comboBreak", s.breakOff, 0.8f, 1},
                          {"nearMiss", s.nearMiss, 0.5f, 2}};
    std::set<std::uint64_t> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.clip);
        EXPECT_EQ(c.clip->channels(), c.channels);
        EXPECT_GT(c.clip->length(), 0.05f);
        EXPECT_LT(c.clip->length(), c.maxSeconds);
        EXPECT_GT(c.clip->Rms(), 0.02f);
        EXPECT_LE(c.clip->Peak(), 0.9f);
        ids.insert(c.clip->id());
        EXPECT_EQ(scene::ComboSoundRecipe(c.name).name, c.name);
    }
    EXPECT_EQ(ids.size(), 4u);
    // Rendered once per process: a reload of the scene gets the same clips.
    EXPECT_EQ(scene::SharedComboSounds().nearMiss, s.nearMiss);
    EXPECT_THROW(scene::ComboSoundRecipe("comboWobble"), std::out_of_range);
    EXPECT_EQ(scene::ComboSoundNames().size(), 4u);
}
