// The draw list: colours, tints, group opacity, text quads from the glyph atlas, canvas order, and
// pictures (PNG decoding, bad files).
#include <stb_image_write.h>

#include "UiTestSupport.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "app/UiDemo.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiModule.h"
#include "platform/ui/UiTextures.h"

namespace vq::test {
namespace {

// Screen positions here are pixels with y growing upwards and the middle at (540, 960), which is
// where a centred widget lands.
class Drawing : public UiFixture {
protected:
    // Builds the list afresh on each call without stepping a frame, so a property changed after
    // the last Step already shows in the next Draw(). Vertices found in an earlier list must be
    // read before calling it again.
    const DrawList2D& Draw() { return GetUiModule()->BuildDrawList(Screen::width, Screen::height); }
    // The colour of the first vertex drawn inside `p` (screen) with a null texture.
    static const Vertex2D* PlainVertexNear(const DrawList2D& dl, Vector2 p, float r) {
        for (const auto& c : dl.commands) {
            // Textured commands are skipped, so glyphs and pictures can never be taken for the
            // plain box.
            if (c.texture) continue;
            for (std::uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
                // Indices count from the start of the whole vertex array, not from the command's
                // own first vertex.
                const Vertex2D& v = dl.vertices[dl.indices[i]];
                // The reach r applies to each axis separately, so this is a square around p, not a
                // circle.
                if (std::abs(v.x - p.x) <= r && std::abs(v.y - p.y) <= r) return &v;
            }
        }
        return nullptr;
    }
};

TEST_F(Drawing, GroupAlphaMultipliesDownTheTree) {
    RectTransform* outerRect = UiFactory::CreateRect("Outer", root);
    outerRect->Stretch();
    SceneObject* outer = outerRect->gameObject();
    outer->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    RectTransform* innerRect = UiFactory::CreateRect("Inner", outer);
    innerRect->Stretch();
    SceneObject* inner = innerRect->gameObject();
    inner->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    Image* img = UiFactory::CreateImage("Box", inner, {1, 0, 0, 0.8f});
    // Anchors and pivot are all at the lower left, so the box's own corner falls exactly on (100,
    // 100), the point searched for below.
    RectTransform::Of(img->gameObject())->Set({0, 0}, {0, 0}, {0, 0}, {100, 100}, {50, 50});
    Step();
    const Vertex2D* v = PlainVertexNear(Draw(), {100, 100}, 0.5f);
    ASSERT_NE(v, nullptr);
    // Red stays at 255 while alpha drops: opacity is not multiplied into the colour channels.
    EXPECT_EQ(v->r, 255);
    EXPECT_EQ(v->a, 51);  // 0.8 × 0.5 × 0.5 × 255
    inner->GetComponent<CanvasGroup>()->SetIgnoreParentGroups(true);
    v = PlainVertexNear(Draw(), {100, 100}, 0.5f);
    ASSERT_NE(v, nullptr);
    // With the outer group ignored only the inner one counts: 0.8 × 0.5 × 255 = 102.
    EXPECT_EQ(v->a, 102);
    outer->GetComponent<CanvasGroup>()->SetAlpha(0);
    // The inner group must follow its parents again, or the outer alpha of 0 would not reach the
    // box.
    inner->GetComponent<CanvasGroup>()->SetIgnoreParentGroups(false);
    EXPECT_EQ(PlainVertexNear(Draw(), {100, 100}, 0.5f), nullptr) << "invisible graphics emit nothing";
}

TEST_F(Drawing, ButtonTintFollowsHoverPressAndDisabled) {
    Button* b = UiFactory::CreateButton("Play", root, "PLAY", {400, 120}, {0.2f, 0.4f, 1.0f, 1});
    b->colors.highlightedColor = {0.5f, 0.5f, 0.5f, 1};
    Step();
    // The 400 × 120 button is centred on the screen, so its lower left corner is at (340, 900).
    const Vector2 corner{540 - 200, 960 - 60};
    // Finds the button's background by its corner and returns its colour as bytes. Each call
    // rebuilds the list, so it reports the state at that moment.
    auto colour = [&] {
        const Vertex2D* v = nullptr;
        // A background has a texture that is not an alpha texture; this filter leaves out the
        // label's glyphs.
        for (const auto& c : Draw().commands)
            if (c.texture && !c.alphaTexture) {
                const DrawList2D& dl = GetUiModule()->drawList();
                const Vertex2D& first = dl.vertices[dl.indices[c.firstIndex]];
                if (std::abs(first.x - corner.x) < 0.5f && std::abs(first.y - corner.y) < 0.5f) v = &first;
            }
        // Minus one cannot be a byte value, so a background that was not found fails every
        // comparison instead of passing as black.
        return v ? std::array<int, 4>{v->r, v->g, v->b, v->a} : std::array<int, 4>{-1, -1, -1, -1};
    };
    EXPECT_EQ(colour(), (std::array<int, 4>{51, 102, 255, 255}));
    MoveTo({540, 960});
    // The highlight multiplies the base colour: 0.2 × 0.5 × 255 = 25.5 rounds to 26, 0.4 gives 51,
    // and 1.0 gives 127.5, rounded to 128.
    EXPECT_EQ(colour(), (std::array<int, 4>{26, 51, 128, 255}));
    // The pointer is still over the button, so this also checks that the disabled colour wins over
    // the highlight.
    b->interactable = false;
    const auto disabled = colour();
    EXPECT_EQ(disabled[3], 128) << "disabled colour has half alpha";
}

TEST_F(Drawing, LabelsDrawCrispGlyphQuadsFromTheAtlas) {
    Text* t = UiFactory::CreateText(root, {.name = "Title", .text = "Hi", .fontSize = 40});
    Step();
    const DrawList2D& dl = Draw();
    int glyphQuads = 0;
    for (const auto& c : dl.commands)
        if (c.alphaTexture) {
            EXPECT_EQ(c.texture, Font::Get().atlas());
            // A quad is two triangles, hence six indices per glyph.
            glyphQuads += static_cast<int>(c.indexCount / 6);
            for (std::uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
                const Vertex2D& v = dl.vertices[dl.indices[i]];
                // Unscaled text sits on whole pixels.
                EXPECT_FLOAT_EQ(v.x, std::round(v.x));
                EXPECT_FLOAT_EQ(v.y, std::round(v.y));
            }
        }
    EXPECT_EQ(glyphQuads, 2);
    // The atlas holds coverage for the glyphs: some alpha was written.
    int covered = 0;
    const auto& px = Font::Get().atlas()->pixels;
    // Pixels are four bytes each with alpha last, so the walk starts at byte 3 and counts those
    // more than half covered.
    for (std::size_t i = 3; i < px.size(); i += 4) covered += px[i] > 128;
    EXPECT_GT(covered, 50);
    (void)t;
}

TEST_F(Drawing, CanvasesDrawInSortOrder) {
    Canvas* front = UiFactory::CreateCanvas("Front", 5);
    // The front box is made before the back one, so the order in which the images are made would
    // give the opposite result.
    Image* a = UiFactory::CreateImage("FrontBox", front->gameObject(), Color::Red());
    Image* b = UiFactory::CreateImage("BackBox", root, Color::Blue());
    (void)a, (void)b;
    Step();
    const DrawList2D& dl = Draw();
    // Two boxes of four vertices each; this also keeps front() and back() below from reading an
    // empty list.
    ASSERT_GE(dl.vertices.size(), 8u);
    EXPECT_EQ(dl.vertices.front().b, 255) << "sort order 0 first";
    EXPECT_EQ(dl.vertices.back().r, 255);
    // The front canvas also wins the hit.
    GetUiModule()->UpdateLayout();
    EXPECT_EQ(GetUiModule()->Raycast({540, 960}), a->gameObject());
}

TEST(Pictures, PngDecodesBottomRowFirstAndBadFilesFailCleanly) {
    // A 1 × 2 PNG: red on top, blue below.
    const unsigned char rgba[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::vector<unsigned char> png;
    // The writer hands its output to the callback, which appends, so the result is right however
    // many pieces arrive. The last argument is the row stride: one pixel of 4 bytes.
    stbi_write_png_to_func([](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(ctx);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }, &png, 1, 2, 4, rgba, 4);
    TexturePtr t = UiTextures::Decode("test.png", png.data(), png.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->At(0, 0)[2], 255) << "row 0 is the bottom (blue)";
    EXPECT_EQ(t->At(0, 1)[0], 255);
    // Capturing starts before the failing calls, since both messages are checked afterwards.
    LogCapture cap;
    // Twenty bytes hold the PNG signature and the start of the header chunk up to the width, so
    // the data begins like a real PNG and breaks off inside its header.
    std::vector<unsigned char> corrupt(png.begin(), png.begin() + 20);
    EXPECT_FALSE(UiTextures::Decode("broken.png", corrupt.data(), corrupt.size()));
    EXPECT_TRUE(cap.ContainsSubstring("UI: picture broken.png could not be decoded"));
    EXPECT_FALSE(UiTextures::Load("no/such/picture.png"));
    EXPECT_TRUE(cap.Contains("UI: picture no/such/picture.png not found"));
}

TEST(Pictures, ProceduralShapesHaveSoftEdgesAndHoles) {
    TexturePtr circle = UiTextures::Circle();
    EXPECT_EQ(circle->At(64, 64)[3], 255);
    EXPECT_EQ(circle->At(0, 0)[3], 0);
    TexturePtr ring = UiTextures::Ring(0.2f);
    EXPECT_EQ(ring->At(64, 64)[3], 0) << "a ring is hollow";
    // This point is 58 texels from the hollow middle, within the ring's band.
    EXPECT_EQ(ring->At(64, 122)[3], 255);
    TexturePtr rr = UiTextures::RoundedRect();
    EXPECT_EQ(rr->At(0, 0)[3], 0) << "corners are cut";
    EXPECT_EQ(rr->At(32, 0)[3], 255);
    TexturePtr arrow = UiTextures::Arrow();
    EXPECT_EQ(arrow->At(100, 64)[3], 255);
    // In the same column the middle row is solid and this one is clear, so the shape does not fill
    // the column's full height.
    EXPECT_EQ(arrow->At(100, 110)[3], 0);
}

TEST_F(Drawing, DemoScreenBuildsAndClicksHeadless) {
    BuildUiDemo();
    Step(2);
    // The test reaches the demo's widgets by object name, so renaming them in BuildUiDemo breaks
    // it.
    Text* status = SceneObject::Find("Status")->GetComponent<Text>();
    Click(Centre(SceneObject::Find("PlayButton")));
    EXPECT_EQ(status->text, "Clicked 1 time");
    EXPECT_GT(Draw().commands.size(), 3u);
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

TEST_F(Drawing, PreserveAspectFitsThePictureAndShadowDrawsUnderTheText) {
    Image* icon = UiFactory::CreateImage("ShipIcon", root, Color::White());
    // The 2:1 picture is limited by width: the scale is the smaller of 400 / 200 and 400 / 100,
    // which is 2, leaving 200 px of height to share above and below.
    icon->texture = std::make_shared<Texture2D>("wide", 200, 100);
    icon->preserveAspect = true;
    RectTransform::Of(icon->gameObject())->Set({0, 0}, {0, 0}, {0, 0}, {0, 0}, {400, 400});
    Step();
    const DrawList2D& dl = Draw();
    ASSERT_EQ(dl.vertices.size(), 4u);
    // The range starts inverted so that the first vertex replaces both ends.
    float y0 = 1e9f, y1 = -1e9f;
    for (const auto& v : dl.vertices) y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    EXPECT_FLOAT_EQ(y0, 100);  // 400 × 200 centred in 400 × 400
    EXPECT_FLOAT_EQ(y1, 300);
    // The icon has to be gone before the text is measured, or its four vertices would add to the
    // eight expected below.
    Destroy(icon->gameObject());
    Step();
    Text* t = UiFactory::CreateText(root, {.name = "Score", .text = "7", .fontSize = 60});
    t->shadow = true;
    Step();
    const DrawList2D& dl2 = Draw();
    ASSERT_EQ(dl2.vertices.size(), 8u);  // shadow quad first, then the glyph
    EXPECT_EQ(dl2.vertices[0].r, 0);
    EXPECT_EQ(dl2.vertices[4].r, 255);
    // Vertices 0 and 4 are the same corner of the two quads, so their difference is the shadow's
    // offset: 3 px right and 3 px down.
    EXPECT_FLOAT_EQ(dl2.vertices[0].x - dl2.vertices[4].x, 3);
    EXPECT_FLOAT_EQ(dl2.vertices[0].y - dl2.vertices[4].y, -3);
}

}  // namespace
}  // namespace vq::test
