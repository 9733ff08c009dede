#include "game/scene/TutorialUI.h"

#include <algorithm>
#include <cmath>

#include "game/progression/TutorialManager.h"
#include "platform/core/Log.h"
#include "platform/render/TextureJobs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by, float* along) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    if (along) *along = t;
    const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// Premultiplied "over" of a straight colour with coverage `a` onto the pixel.
void Blend(std::uint8_t* px, float r, float g, float b, float a) {
    if (a <= 0.0f) return;
    a = std::min(a, 1.0f);
    const float da = px[3] / 255.0f;
    const float oa = a + da * (1.0f - a);
    auto mix = [&](int i, float c) {
        const float dc = px[i] / 255.0f;
        const float out = oa > 0 ? (c * a + dc * da * (1.0f - a)) / oa : 0.0f;
        px[i] = static_cast<std::uint8_t>(std::lround(std::clamp(out, 0.0f, 1.0f) * 255.0f));
    };
    mix(0, r);
    mix(1, g);
    mix(2, b);
    px[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0f));
}

// Drawn for the "right" direction in picture space, then rotated by `angle` (radians) about the
// centre: a fading trail, an arrow head and a fingertip at the start of the drag.
// Touches only the picture's pixels: it runs on a texture worker.
void DrawSwipe(vq::Texture2D& tex, float angle) {
    const int n = tex.width;
    if (n <= 0 || tex.height != n) return;
    const float c = std::cos(-angle), s = std::sin(-angle);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Rotate the sample point back into the "right" drawing.
            const float fx = static_cast<float>(x) + 0.5f - n * 0.5f, fy = static_cast<float>(y) + 0.5f - n * 0.5f;
            const float u = fx * c - fy * s, v = fx * s + fy * c;
            std::uint8_t* px = tex.At(x, y);
            // Soft disc behind the drawing.
            const float rr = std::sqrt(u * u + v * v);
            Blend(px, 0.08f, 0.16f, 0.3f, std::clamp((118.0f - rr) / 2.0f, 0.0f, 1.0f) * 0.85f);
            Blend(px, 0.35f, 0.9f, 1.0f, std::clamp(1.0f - std::fabs(rr - 116.0f) / 2.0f, 0.0f, 1.0f) * 0.9f);
            // The trail: a thick line from the fingertip to the arrow, fading towards its start.
            float along = 0.0f;
            const float dTrail = SegmentDistance(u, v, -70.0f, 0.0f, 40.0f, 0.0f, &along);
            Blend(px, 0.35f, 0.9f, 1.0f, std::clamp((13.0f - dTrail) / 1.5f, 0.0f, 1.0f) * (0.25f + 0.75f * along));
            // The arrow head: a triangle pointing right.
            const float hx = u - 40.0f;
            if (hx >= -1.0f && hx <= 50.0f) {
                const float half = 38.0f * (1.0f - hx / 50.0f);
                const float edge = std::min(half - std::fabs(v), std::min(hx + 1.0f, 50.0f - hx));
                Blend(px, 1.0f, 0.82f, 0.3f, std::clamp(edge / 1.5f, 0.0f, 1.0f));
            }
            // The fingertip: a white disc with a cyan ring at the start of the drag.
            const float df = std::sqrt((u + 70.0f) * (u + 70.0f) + v * v);
            Blend(px, 0.35f, 0.9f, 1.0f, std::clamp((27.0f - df) / 1.5f, 0.0f, 1.0f));
            Blend(px, 0.95f, 0.97f, 1.0f, std::clamp((21.0f - df) / 1.5f, 0.0f, 1.0f));
        }
    }
}

// The drawings are only shown once the tutorial opens: drawn in the background, waited for by the
// first reader of their pixels.
vq::TexturePtr SwipeTexture(const char* name, float angle) {
    return vq::DrawTextureInBackground(name, 256, 256, [angle](vq::Texture2D& tex) { DrawSwipe(tex, angle); });
}

vq::TexturePtr DrawTick() {
    const int n = 128;
    auto tex = std::make_shared<vq::Texture2D>("TutorialTick", n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            std::uint8_t* px = tex->At(x, y);
            const float rr = std::sqrt((fx - 64) * (fx - 64) + (fy - 64) * (fy - 64));
            Blend(px, 0.1f, 0.72f, 0.62f, std::clamp((60.0f - rr) / 1.5f, 0.0f, 1.0f));
            const float d = std::min(SegmentDistance(fx, fy, 32, 66, 54, 42, nullptr),
                                     SegmentDistance(fx, fy, 54, 42, 96, 88, nullptr));
            Blend(px, 1.0f, 1.0f, 1.0f, std::clamp((9.0f - d) / 1.5f, 0.0f, 1.0f));
        }
    tex->MarkChanged();
    return tex;
}

}  // namespace

vq::TexturePtr SwipePictureTexture(SwipePicture which) {
    constexpr float kPi = 3.14159265f;
    static const vq::TexturePtr left = SwipeTexture("SwipeLeft", kPi);
    static const vq::TexturePtr right = SwipeTexture("SwipeRight", 0.0f);
    static const vq::TexturePtr up = SwipeTexture("SwipeUp", kPi * 0.5f);
    switch (which) {
        case SwipePicture::Left: return left;
        case SwipePicture::Right: return right;
        case SwipePicture::Up: return up;
    }
    return right;
}

vq::SceneObject* BuildTutorialUI() {
    vq::SceneObject* root = CanvasRoot();
    if (!root) {
        vq::Log::Error("The tutorial needs the scene's canvas; it was not built");
        return nullptr;
    }
    vq::SceneObject* panel = Stretched("TutorialPanel", root);
    Dim(panel, {0.0f, 0.0f, 0.03f, 0.55f});
    vq::SceneObject* card =
        Card(panel, {.name = "TutorialCard", .size = {820, 980}, .color = {0.04f, 0.05f, 0.12f, 0.92f}, .radius = 48})
            ->gameObject();
    Label(card, {.name = "TutorialTitle",
                 .text = "HOW TO FLY",
                 .size = 76,
                 .anchor = kTop,
                 .pivot = {0.5f, 1.0f},
                 .pos = {0, -40},
                 .box = {760, 100},
                 .bold = true});
    vq::Text* progress = Label(card, {.name = "TutorialProgressText",
                                      .text = "1/3",
                                      .size = 44,
                                      .anchor = kTop,
                                      .pivot = {0.5f, 1.0f},
                                      .pos = {0, -140},
                                      .box = {300, 56},
                                      .color = kCyan});
    auto* picture = vq::UiFactory::CreateImage("TutorialImage", card, {1, 1, 1, 1});
    vq::RectTransform::Of(picture->gameObject())->Set(kCentre, kCentre, kCentre, {0, 70}, {420, 420});
    picture->preserveAspect = true;
    picture->SetRaycastTarget(false);
    vq::Text* instruction = Label(card, {.name = "TutorialText",
                                         .text = "",
                                         .size = 50,  // "Swipe right to move right" on one line
                                         .anchor = kCentre,
                                         .pivot = kCentre,
                                         .pos = {0, -215},
                                         .box = {780, 90},
                                         .color = kInk,
                                         .bold = true});
    auto* tick = vq::UiFactory::CreateImage("TutorialSuccess", card, {1, 1, 1, 1});
    vq::RectTransform::Of(tick->gameObject())->Set(kCentre, kCentre, kCentre, {0, 70}, {200, 200});
    tick->texture = DrawTick();
    tick->SetRaycastTarget(false);
    auto* skip = MakeButton(card, {.name = "SkipButton",
                                   .caption = "SKIP",
                                   .anchor = kBottom,
                                   .pos = {0, 90},
                                   .size = {420, 120},
                                   .color = kPlain});

    auto* managerObj = vq::SceneObject::Create("TutorialManager");
    auto* tm = managerObj->AddComponent<TutorialManager>();
    tm->tutorialPanel = panel;
    tm->tutorialImage = picture;
    tm->tutorialText = instruction;
    tm->skipButton = skip;
    tm->progressText = progress;
    tm->swipeLeftImage = SwipePictureTexture(SwipePicture::Left);
    tm->swipeRightImage = SwipePictureTexture(SwipePicture::Right);
    tm->swipeUpImage = SwipePictureTexture(SwipePicture::Up);
    tm->successIndicator = tick->gameObject();

    // The play button starts the run (bound with the menu) and then offers the tutorial, which
    // freezes the fresh run behind it.
    if (vq::SceneObject* play = FindAnyByName("PlayButton")) {
        vq::Ref<TutorialManager> ref(tm);
        play->GetComponent<vq::Button>()->onClick.AddListener([ref] {
            if (ref) ref->OnPlayButtonPressed();
        });
    } else {
        vq::Log::Warning("The tutorial found no PlayButton to follow");
    }
    panel->SetActive(false);
    return panel;
}

}  // namespace scene
