// Pictures drawn on the texture workers: the reader's wait hands over exactly what the job drew,
// whatever the order the workers ran the jobs in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/render/TextureJobs.h"

using namespace vq;

namespace {

// A picture that depends only on its seed.
void Pattern(Texture2D& t, int seed) {
    // Colour values wrap at 256: at x = 80 with seed 23 the red value is 583, stored as 71.
    // Position and seed both enter each colour channel, so a swapped picture or a shifted row
    // shows up in the comparison.
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            std::uint8_t* p = t.At(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7 + seed);
            p[1] = static_cast<std::uint8_t>(y * 3 + seed * 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
            p[3] = 255;
        }
}

TEST(TextureJobs, WaitingHandsOverTheFinishedPictureAndMarksItChanged) {
    std::vector<TexturePtr> textures;
    for (int i = 0; i < 24; ++i)
        textures.push_back(DrawTextureInBackground("T" + std::to_string(i), 64 + i, 32, [i](Texture2D& t) {
            // Pauses of 0, 1 and 2 ms let later jobs overtake earlier ones. The index is captured
            // by value because the loop has moved on by the time the job runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            Pattern(t, i);
        }));
    // Waits in the opposite order to the one the jobs were queued in.
    for (int i = 23; i >= 0; --i) {
        Texture2D& t = *textures[static_cast<std::size_t>(i)];
        // Name and size are there at once, before the drawing.
        EXPECT_EQ(t.name, "T" + std::to_string(i));
        EXPECT_EQ(t.width, 64 + i);
        EXPECT_EQ(t.pixels.size(), static_cast<std::size_t>((64 + i) * 32 * 4));
        // The version rises in the wait, on the reader's side, so this value holds whether or not
        // the worker is already done.
        const std::uint32_t before = t.version;
        t.WaitForPixels();
        EXPECT_FALSE(t.PixelsPending());
        EXPECT_EQ(t.version, before + 1) << "a renderer must see the new pixels";
        Texture2D expected("E", t.width, t.height);
        Pattern(expected, i);
        EXPECT_EQ(t.pixels, expected.pixels) << i;
        t.WaitForPixels();  // nothing pending any more: no change
        EXPECT_EQ(t.version, before + 1);
    }
}

TEST(TextureJobs, AJobThatThrowsLeavesAUsableTextureAndOthersRunOn) {
    auto bad = DrawTextureInBackground("Bad", 8, 8, [](Texture2D& t) {
        t.At(0, 0)[3] = 255;
        throw std::runtime_error("broken drawing");
    });
    auto good = DrawTextureInBackground("Good", 8, 8, [](Texture2D& t) { Pattern(t, 1); });
    // The exception stays in the job: the wait returns normally and the pixel written before the
    // throw is kept.
    bad->WaitForPixels();
    good->WaitForPixels();
    EXPECT_EQ(bad->At(0, 0)[3], 255);
    EXPECT_EQ(good->At(7, 7)[3], 255);
}

TEST(TextureJobs, WaitForAllReturnsOnlyWhenEveryJobRan) {
    std::atomic<int> ran{0};
    // Holds the textures until all jobs have run; the counter they share must outlive them too.
    std::vector<TexturePtr> keep;
    for (int i = 0; i < 10; ++i)
        keep.push_back(DrawTextureInBackground("J", 4, 4, [&ran](Texture2D&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++ran;
        }));
    WaitForTextureJobs();
    EXPECT_EQ(ran.load(), 10);
}

TEST(TextureJobs, APlainTextureHasNothingPending) {
    Texture2D t("Plain", 4, 4);
    EXPECT_FALSE(t.PixelsPending());
    const auto v = t.version;
    t.WaitForPixels();
    // A needless rise would make a renderer take unchanged pixels for new ones.
    EXPECT_EQ(t.version, v);
}

}  // namespace
