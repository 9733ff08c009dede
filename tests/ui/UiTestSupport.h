#pragma once
// A clean engine with input and UI installed, a 1080 × 1920 screen (one canvas unit per pixel) and
// helpers that feed the pointer the way a backend does.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace vq::test {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Step(int frames = 1);
    // Moves the mouse there, presses, lets a frame run, releases, lets a frame run.
    void Click(Vector2 screen);
    void Press(Vector2 screen);
    void MoveTo(Vector2 screen);
    void Release(Vector2 screen);
    static Vector2 Centre(SceneObject* obj);
    Canvas* canvas = nullptr;
    SceneObject* root = nullptr;
};

}  // namespace vq::test
