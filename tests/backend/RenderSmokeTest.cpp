// Real frames drawn offscreen by the GL renderer (SDL's offscreen video driver), checked pixel by
// pixel against what the lighting model and the sky gradient predict.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stb/stb_image.h>

#include "platform/backend/sdl/Desktop.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/core/Screen.h"
#include "platform/render/Camera.h"
#include "app/RenderDemoScene.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ModelIcon.h"
#include "platform/core/Mathf.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"
#include "platform/script/Script.h"
#include "tests/backend/GlTestSupport.h"

using namespace vq;

namespace {

const bool kDriverChosen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

struct Px {
    int r, g, b;
};

class GlEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        test::KeepGlDriverLoaded();
        ShutdownOffscreenRenderer();
    }
};
const auto* kEnv = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

constexpr int W = 200, H = 200;

class RenderSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDriverChosen && kEnv);
        Engine::Get().Reset();
        RenderSettings::Reset();
        Overlay2D::provider = nullptr;
        Screen::width = W;
        Screen::height = H;
        RenderSettings::ambientLight = {0.2f, 0.2f, 0.2f, 1};
        SceneObject* c = SceneObject::Create("Main Camera");
        c->tag = "MainCamera";
        c->transform().SetPosition({0, 0, -5});
        cam = c->AddComponent<Camera>();
        cam->backgroundColor = {0, 0, 0, 1};
        SceneObject* s = SceneObject::Create("Sun");  // forward +z: shines straight at the cube's front
        sun = s->AddComponent<Light>(LightType::Directional);
        sun->intensity = 0.6f;
        sky = CreateProceduralSky({0.1f, 0.2f, 0.8f}, {0.7f, 0.5f, 0.3f}, {0.1f, 0.1f, 0.1f}, {1, 0, 1}, {0, 1, 1}, 0.0f);
        sky->SetFloat("_NebulaStrength", 0.0f);
        RenderSettings::skybox = sky;
    }
    void TearDown() override {
        Overlay2D::provider = nullptr;
        RenderSettings::Reset();
        Engine::Get().Reset();
    }

    MeshRenderer* Add(PrimitiveType t, Vector3 pos, const Color& c, float scale = 1.0f) {
        SceneObject* o = SceneObject::Create("shape");
        o->transform().SetPosition(pos);
        o->transform().SetLocalScale({scale, scale, scale});
        auto m = Material::Standard();
        m->SetColor(c);
        m->SetFloat("_Glossiness", 0.0f);
        return o->AddComponent<MeshRenderer>(Mesh::Primitive(t), m);
    }

    void Render() {
        std::string err;
        ASSERT_TRUE(RenderToPixels(W, H, pixels, &err)) << err;
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(W * H * 4));
    }
    // x, y in pixels from the bottom-left, like the engine's screen points.
    Px At(int x, int y) const {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(H - 1 - y) * W + static_cast<std::size_t>(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    Px AtWorld(Vector3 world) const {
        Vector3 s = cam->WorldToScreenPoint(world);
        return At(static_cast<int>(s.x), static_cast<int>(s.y));
    }
    // What the sky shader should give at a pixel: the gradient along the pixel's view ray.
    Px SkyAt(int x, int y) const {
        Vector3 far = cam->ScreenToWorldPoint({x + 0.5f, y + 0.5f, 10.0f});
        Color c = EvaluateSkyGradient(*sky, far - cam->transform().position());
        Color t = sky->GetColor("_Tint");
        float e = sky->GetFloat("_Exposure");
        auto q = [&](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        return {q(c.r * t.r * e), q(c.g * t.g * e), q(c.b * t.b * e)};
    }
    static void ExpectNear(Px a, Px b, int tol, const char* what) {
        EXPECT_NEAR(a.r, b.r, tol) << what;
        EXPECT_NEAR(a.g, b.g, tol) << what;
        EXPECT_NEAR(a.b, b.b, tol) << what;
    }
    // The Standard model seen head-on with the light behind the viewer, glossiness 0, ambient 0.2:
    // hemisphere ambient (¾ on a vertical face), the surround's reflection at 35 %, then the sun.
    float LitHeadOn(float albedo) const {
        const float f0 = 0.04f, norm = (2.0f + 8.0f) / 25.1327f, a = 0.2f;
        return a * 0.75f * albedo + (a * 1.15f + 0.02f) * f0 * 0.35f + sun->intensity * (albedo + f0 * norm);
    }

    Camera* cam = nullptr;
    Light* sun = nullptr;
    MaterialPtr sky;
    std::vector<std::uint8_t> pixels;
};

int Q(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

TEST_F(RenderSmoke, LitCubeInTheCentreWithTheSkyBehindAndExposureZeroBlack) {
    Add(PrimitiveType::Cube, {0, 0, 0}, Color::Red());
    Render();
    const Px lit{Q(LitHeadOn(1.0f)), Q(LitHeadOn(0.0f)), Q(LitHeadOn(0.0f))};
    ExpectNear(At(W / 2, H / 2), lit, 3, "cube centre");
    ExpectNear(At(W / 2 + 12, H / 2 - 12), lit, 3, "cube face off centre");
    const int corners[][2] = {{3, 3}, {W - 4, H - 4}, {3, H / 2}, {W / 2, H - 4}};
    for (const auto& c : corners) ExpectNear(At(c[0], c[1]), SkyAt(c[0], c[1]), 3, "sky");
    // The sky really varies from the bottom to the top of the view.
    EXPECT_GT(At(W / 2, H - 4).b, At(W / 2, 3).b + 40);

    sky->SetFloat("_Exposure", 0.0f);
    Render();
    for (const auto& c : corners) ExpectNear(At(c[0], c[1]), {0, 0, 0}, 0, "sky at exposure 0");
    ExpectNear(At(W / 2, H / 2), lit, 3, "cube unaffected by the sky");

    sky->SetFloat("_Exposure", 1.0f);
    sky->SetColor("_Tint", {0.5f, 0.5f, 0.5f, 0.5f});
    Render();
    ExpectNear(At(3, 3), SkyAt(3, 3), 3, "tinted sky");
}

TEST_F(RenderSmoke, TransparentSphereInFrontBlendsOverTheCube) {
    Add(PrimitiveType::Cube, {0, 0, 0}, Color::Red());
    Render();
    const Px alone = At(W / 2, H / 2);
    MeshRenderer* glass = Add(PrimitiveType::Sphere, {0, 0, -2}, {0, 0, 1, 0.5f});
    Material* m = glass->material();
    m->SetAlphaBlended();
    Render();
    const Px mixed = At(W / 2, H / 2);
    // Half of the cube's red shows through, half of the sphere's lit blue is added.
    EXPECT_NEAR(mixed.r, alone.r / 2, 4);
    EXPECT_NEAR(mixed.b, Q(LitHeadOn(1.0f) * 0.5f), 6);
    // Over the sky, the sphere tints it rather than hiding it.
    Vector3 edge = cam->WorldToScreenPoint({0.38f, 0, -2});
    Px overSky = At(static_cast<int>(edge.x), static_cast<int>(edge.y));
    Px skyThere = SkyAt(static_cast<int>(edge.x), static_cast<int>(edge.y));
    EXPECT_GT(overSky.b, skyThere.b / 2 + 10);
    EXPECT_LT(overSky.r, skyThere.r);
    EXPECT_GT(overSky.r, skyThere.r / 4);

    // Writing depth or drawing it opaque would hide the cube entirely: check the queue matters.
    m->SetRenderQueue(2000);
    Render();
    EXPECT_LT(At(W / 2, H / 2).r, 10);
    // Alpha test: below the cutoff the sphere is cut away, above it stays.
    m->EnableKeyword("_ALPHATEST_ON");
    m->SetFloat("_Cutoff", 0.6f);
    Render();
    ExpectNear(At(W / 2, H / 2), alone, 2, "cut away");
    m->SetFloat("_Cutoff", 0.4f);
    Render();
    EXPECT_LT(At(W / 2, H / 2).r, 10);
}

TEST_F(RenderSmoke, EmissionFollowsItsKeywordAndIntensity) {
    sun->intensity = 0.0f;
    RenderSettings::ambientLight = Color::Black();
    MeshRenderer* r = Add(PrimitiveType::Cube, {0, 0, 0}, Color::Black());
    Material* m = r->material();
    m->SetColor("_EmissionColor", {0, 1, 0.5f});
    m->SetFloat("_EmissionIntensity", 0.8f);
    Render();
    ExpectNear(At(W / 2, H / 2), {0, 0, 0}, 1, "emission without its keyword");
    m->EnableKeyword("_EMISSION");
    Render();
    ExpectNear(At(W / 2, H / 2), {0, Q(0.8f), Q(0.4f)}, 2, "emissive");
    m->SetFloat("_EmissionIntensity", 0.4f);
    Render();
    ExpectNear(At(W / 2, H / 2), {0, Q(0.4f), Q(0.2f)}, 2, "half the intensity");
}

TEST_F(RenderSmoke, PointLightsLightWhatTheyReachInTheirColour) {
    sun->intensity = 0.0f;
    RenderSettings::ambientLight = Color::Black();
    Add(PrimitiveType::Cube, {-1, 0, 0}, Color::White(), 0.8f);
    Add(PrimitiveType::Cube, {1, 0, 0}, Color::White(), 0.8f);
    SceneObject* o = SceneObject::Create("Point Light");
    o->transform().SetPosition({-1, 0, -1.2f});  // in front of the left cube only
    auto* l = o->AddComponent<Light>(LightType::Point);
    l->color = {0, 1, 0};
    l->intensity = 2.0f;
    l->range = 1.5f;
    Render();
    Px left = AtWorld({-1, 0, -0.4f}), right = AtWorld({1, 0, -0.4f});
    EXPECT_GT(left.g, 60);
    EXPECT_LT(left.r, 8);
    ExpectNear(right, {0, 0, 0}, 1, "beyond the light's range");
    l->range = 0.5f;  // no longer reaches the face
    Render();
    ExpectNear(AtWorld({-1, 0, -0.4f}), {0, 0, 0}, 1, "out of range");
    l->range = 1.5f;
    l->SetEnabled(false);
    Render();
    ExpectNear(AtWorld({-1, 0, -0.4f}), {0, 0, 0}, 1, "switched off");
}

// Objects of one material are one batch; its lights are chosen per draw. Ten cubes each lit by its
// own small light (more lights than one draw takes): every cube shows its light's colour and none
// of its neighbours'.
TEST_F(RenderSmoke, OneMaterialsLightsStayWithTheObjectsTheyReachAcrossDraws) {
    sun->intensity = 0.0f;
    RenderSettings::ambientLight = Color::Black();
    auto shared = Material::Standard();
    shared->SetColor(Color::White());
    shared->SetFloat("_Glossiness", 0.0f);
    constexpr int kCubes = 10;
    std::vector<float> xs;
    for (int i = 0; i < kCubes; ++i) {
        const float x = -2.25f + 0.5f * static_cast<float>(i);
        xs.push_back(x);
        SceneObject* o = SceneObject::Create("cube");
        o->transform().SetPosition({x, 0, 0});
        o->transform().SetLocalScale({0.3f, 0.3f, 0.3f});
        o->AddComponent<MeshRenderer>(Mesh::Primitive(PrimitiveType::Cube), shared);
        SceneObject* lo = SceneObject::Create("Point Light");
        lo->transform().SetPosition({x, 0, -0.35f});  // 0.2 in front of its cube's face
        auto* l = lo->AddComponent<Light>(LightType::Point);
        l->color = i % 2 == 0 ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1};
        l->intensity = 4.0f;
        l->range = 0.3f;  // short of the neighbours (0.35 away at their nearest)
    }
    Render();
    EXPECT_GE(LastRenderStats().sceneDrawCalls, 2) << "ten lights take more than one draw";
    for (int i = 0; i < kCubes; ++i) {
        Px p = AtWorld({xs[static_cast<std::size_t>(i)], 0, -0.15f});
        const int lit = i % 2 == 0 ? p.r : p.g, other = i % 2 == 0 ? p.g : p.r;
        EXPECT_GT(lit, 60) << "cube " << i << " is lit by its own light";
        EXPECT_LE(other, 1) << "cube " << i << " gets nothing from its neighbours' lights";
        EXPECT_LE(p.b, 1) << "cube " << i;
    }
}

// Each fog mode on an unlit white cube 5 away: the fog's share as the mode's formula gives it.
TEST_F(RenderSmoke, FogModesMixTheFogColourByDistance) {
    struct Case {
        FogMode mode;
        float density, start, end;
        float visible;  // the surface's share of the colour at the cube's front face (4.5 away)
    };
    const float d = 4.5f;
    const Case cases[] = {
        {FogMode::Linear, 0.0f, 2.0f, 8.0f, (8.0f - d) / 6.0f},
        {FogMode::Exponential, 0.2f, 0, 0, std::exp(-0.2f * d)},
        {FogMode::ExponentialSquared, 0.2f, 0, 0, std::exp(-(0.2f * d) * (0.2f * d))},
    };
    auto m = Material::Create("Unlit/Color");
    m->SetColor(Color::White());
    SceneObject* o = SceneObject::Create("cube");
    o->AddComponent<MeshRenderer>(Mesh::Primitive(PrimitiveType::Cube), m);
    for (const Case& c : cases) {
        RenderSettings::fog = true;
        RenderSettings::fogMode = c.mode;
        RenderSettings::fogColor = {1, 0, 0, 1};
        RenderSettings::fogDensity = c.density;
        RenderSettings::fogStartDistance = c.start;
        RenderSettings::fogEndDistance = c.end;
        Render();
        // Straight ahead the distance is 4.5; the mix is white × share + red × (1 − share).
        Px p = At(W / 2, H / 2);
        ExpectNear(p, {255, Q(c.visible), Q(c.visible)}, 3, "fog");
    }
    RenderSettings::fog = false;
    Render();
    ExpectNear(At(W / 2, H / 2), {255, 255, 255}, 1, "no fog");
}

TEST_F(RenderSmoke, ParticleBurstIsDrawnAsCameraFacingQuads) {
    sky->SetFloat("_Exposure", 0.0f);  // black background: the particles are all there is
    SceneObject* o = SceneObject::Create("Pickup Effect");
    o->transform().SetPosition({1, 0.5f, 0});
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->main.duration = 0.5f;
    ps->main.loop = false;
    ps->main.startLifetime = 0.5f;
    ps->main.startSpeed = 0.0f;
    ps->main.startSize = 0.6f;
    ps->main.maxParticles = 50;
    ps->main.startColor = {1, 0.5f, 0, 1};
    ps->emission.rateOverTime = 0;
    ps->emission.SetBursts({{0.0f, 50}});
    ps->shape.radius = 0.1f;
    Render();
    ExpectNear(AtWorld({1, 0.5f, 0}), {0, 0, 0}, 0, "nothing before the first step");
    ps->Simulate(0.02f);
    ASSERT_EQ(ps->particleCount(), 50);
    Render();
    Px centre = AtWorld({1, 0.5f, 0});
    EXPECT_GT(centre.r, 200);          // fifty additive dots saturate the middle
    EXPECT_GT(centre.g, 100);
    EXPECT_LT(centre.b, 10);           // in the start colour
    ExpectNear(AtWorld({-1, -0.5f, 0}), {0, 0, 0}, 0, "away from the burst");
    EXPECT_EQ(LastRenderStats().particles, 50);
    ps->Simulate(0.6f);
    Render();
    ExpectNear(AtWorld({1, 0.5f, 0}), {0, 0, 0}, 0, "after the particles' lifetime");
}

TEST_F(RenderSmoke, OverlayIsDrawnOnTopClippedAndWithCoverageTextures) {
    Add(PrimitiveType::Cube, {0, 0, 0}, Color::Red());
    static DrawList2D list;
    list.Clear();
    auto quad = [&](float x0, float y0, float x1, float y1, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        auto base = static_cast<std::uint32_t>(list.vertices.size());
        list.vertices.push_back({x0, y0, 0, 0, r, g, b, a});
        list.vertices.push_back({x0, y1, 0, 1, r, g, b, a});
        list.vertices.push_back({x1, y1, 1, 1, r, g, b, a});
        list.vertices.push_back({x1, y0, 1, 0, r, g, b, a});
        auto first = static_cast<std::uint32_t>(list.indices.size());
        list.indices.insert(list.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        DrawCmd2D cmd;
        cmd.firstIndex = first;
        cmd.indexCount = 6;
        list.commands.push_back(cmd);
        return &list.commands.back();
    };
    // A yellow panel over the whole screen, clipped to the left half.
    DrawCmd2D* panel = quad(0, 0, W, H, 255, 255, 0, 255);
    panel->scissor = true;
    panel->scissorW = W / 2;
    panel->scissorH = H;
    // A white glyph-like quad whose texture alpha (coverage) is one half, over the cube.
    auto atlas = std::make_shared<Texture2D>("atlas", 1, 1);
    atlas->pixels = {0, 0, 0, 128};  // colour channels are ignored for coverage textures
    DrawCmd2D* glyph = quad(W / 2 + 2, H / 2 - 8, W / 2 + 20, H / 2 + 8, 255, 255, 255, 255);
    glyph->texture = atlas;
    glyph->alphaTexture = true;
    int calls = 0;
    Overlay2D::provider = [&](int w, int h) -> const DrawList2D* {
        ++calls;
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        return &list;
    };
    Render();
    EXPECT_EQ(calls, 1);
    ExpectNear(At(W / 2 - 5, H / 2), {255, 255, 0}, 0, "panel over the cube");
    ExpectNear(At(10, 10), {255, 255, 0}, 0, "panel over the sky");
    ExpectNear(At(W - 10, 10), SkyAt(W - 10, 10), 3, "clipped away");
    const Px lit{Q(LitHeadOn(1.0f)), Q(LitHeadOn(0.0f)), Q(LitHeadOn(0.0f))};
    const Px half{(lit.r + 255) / 2, (lit.g + 255) / 2, (lit.b + 255) / 2};
    ExpectNear(At(W / 2 + 10, H / 2), half, 3, "half coverage white over the cube");
    EXPECT_EQ(LastRenderStats().overlayCommands, 2);
    const int drawsApart = LastRenderStats().drawCalls;
    const Px behind = At(W / 2 + 36, H / 2);
    // Two more glyphs right after the first, on the same atlas: one draw for the three of them. A
    // plain quad after them (another texture) is a draw of its own.
    quad(W / 2 + 22, H / 2 - 8, W / 2 + 30, H / 2 + 8, 255, 255, 255, 255)->texture = atlas;
    list.commands.back().alphaTexture = true;
    quad(W / 2 + 32, H / 2 - 8, W / 2 + 40, H / 2 + 8, 255, 255, 255, 255)->texture = atlas;
    list.commands.back().alphaTexture = true;
    quad(W - 20, H - 20, W - 10, H - 10, 0, 0, 255, 255);
    Render();
    EXPECT_EQ(LastRenderStats().overlayCommands, 5);
    EXPECT_EQ(LastRenderStats().drawCalls, drawsApart + 1);
    ExpectNear(At(W / 2 + 36, H / 2), {(behind.r + 255) / 2, (behind.g + 255) / 2, (behind.b + 255) / 2}, 3,
               "the last merged glyph, half coverage over what was there");
    ExpectNear(At(W - 15, H - 15), {0, 0, 255}, 0, "the plain quad after them");
}

TEST_F(RenderSmoke, ThousandObjectsInTenMaterialsAndThreeMeshesTakeAtMostFortyDrawCalls) {
    cam->transform().SetPosition({0, 0, -80});
    std::vector<MaterialPtr> mats;
    for (int i = 0; i < 10; ++i) {
        mats.push_back(Material::Standard());
        mats.back()->SetColor({0.1f * i, 1 - 0.1f * i, 0.5f});
    }
    const PrimitiveType meshes[] = {PrimitiveType::Cube, PrimitiveType::Sphere, PrimitiveType::Capsule};
    for (int i = 0; i < 1000; ++i) {
        SceneObject* o = SceneObject::Create("o");
        o->transform().SetPosition({1.5f * static_cast<float>(i % 40) - 30, 1.5f * static_cast<float>(i / 40) - 18, 0});
        o->AddComponent<MeshRenderer>(Mesh::Primitive(meshes[i % 3]), mats[static_cast<std::size_t>(i * 7 % 10)]);
    }
    Render();
    RenderStats s = LastRenderStats();
    EXPECT_EQ(s.instances, 1000);
    EXPECT_EQ(s.culledObjects, 0);
    EXPECT_EQ(s.sceneDrawCalls, 30);
    EXPECT_LE(s.drawCalls, 40);
    // Every instance's triangles and the sky's one; each material's uniforms are set once per pass
    // (batches come sorted by material), so the state changes stay near the draws, not the objects.
    long long expected = 1;
    for (int i = 0; i < 1000; ++i) expected += static_cast<long long>(Mesh::Primitive(meshes[i % 3])->triangles().size() / 3);
    EXPECT_EQ(s.triangles, expected);
    EXPECT_GE(s.stateChanges, 10);
    EXPECT_LE(s.stateChanges, 3 * 30 + 10);
}

TEST_F(RenderSmoke, ScreenshotsWritePngsAndReportFailures) {
    Add(PrimitiveType::Cube, {0, 0, 0}, Color::Red());
    auto dir = std::filesystem::temp_directory_path() / ("vq_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "shot.png").string();
    std::string err;
    ASSERT_TRUE(RenderScreenshot(file, 64, 48, &err)) << err;
    int w = 0, h = 0, n = 0;
    unsigned char* img = stbi_load(file.c_str(), &w, &h, &n, 4);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    const unsigned char* mid = img + (static_cast<std::size_t>(h / 2) * static_cast<std::size_t>(w) + static_cast<std::size_t>(w / 2)) * 4;
    EXPECT_GT(mid[0], 150);  // the red cube, top row first as images are stored
    EXPECT_LT(mid[1], 20);
    EXPECT_EQ(mid[3], 255);
    stbi_image_free(img);

    EXPECT_FALSE(RenderScreenshot((dir / "missing" / "x.png").string(), 32, 32, &err));
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    EXPECT_FALSE(RenderScreenshot(file, -5, 70000, &err));
    EXPECT_NE(err.find("bad picture size"), std::string::npos) << err;

    // The script command: checked arguments, a written file, a failing line for a bad path.
    RegisterRenderScriptCommands();
    const ScriptFactory* f = ScriptCommands::Find("screenshot");
    ASSERT_NE(f, nullptr);
    EXPECT_THROW((*f)({}), ScriptError);
    EXPECT_THROW((*f)({"a.png", "b.png"}), ScriptError);
    const std::string scripted = (dir / "scripted.png").string();
    ScriptAction act = (*f)({scripted});
    EXPECT_TRUE(act(0));
    EXPECT_TRUE(std::filesystem::exists(scripted));
    ScriptAction bad = (*f)({(dir / "missing" / "y.png").string()});
    EXPECT_THROW(bad(0), ScriptError);
    const ScriptDumper* dump = ScriptCommands::FindDump("render");
    ASSERT_NE(dump, nullptr);
    std::string json = (*dump)();
    EXPECT_NE(json.find("\"objects\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"mesh\": \"Cube\""), std::string::npos) << json;

    // Optional: keep a look at the showcase scene for people checking the renderer by eye.
    if (const char* out = std::getenv("VQ_RENDER_SAMPLE")) {
        Engine::Get().Reset();
        RenderSettings::Reset();
        BuildRenderDemoScene();
        for (int i = 0; i < 45; ++i) Engine::Get().Frame(1.0 / 60.0);
        EXPECT_TRUE(RenderScreenshot(out, 540, 960, &err)) << err;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(RenderSmoke, ACameraWithATargetTextureDrawsItsLayerIntoAPictureTheOverlayShows) {
    // A green cube on the "UI" layer, far from the main view, seen only by a second camera that
    // draws into a render target; the main camera leaves that layer out.
    MeshRenderer* cube = Add(PrimitiveType::Cube, {0, 100, 0}, Color::Green());
    cube->gameObject()->layer = Layers::UI;
    cam->cullingMask = Layers::AllMask & ~Layers::Mask(Layers::UI);
    SceneObject* previewObj = SceneObject::Create("Preview Camera");
    previewObj->transform().SetPosition({0, 100, -4});
    auto* preview = previewObj->AddComponent<Camera>();
    preview->clearFlags = CameraClearFlags::SolidColor;
    preview->backgroundColor = {0, 0, 1, 1};
    preview->cullingMask = Layers::Mask(Layers::UI);
    auto target = Texture2D::CreateRenderTarget("preview", 64, 64);
    preview->targetTexture = target;
    EXPECT_EQ(Camera::main(), cam);
    EXPECT_EQ(preview->pixelWidth(), 64);

    // The overlay shows the picture over the left half of the screen.
    static DrawList2D list;
    list.Clear();
    list.vertices = {{0, 0, 0, 0, 255, 255, 255, 255},
                     {0, H, 0, 1, 255, 255, 255, 255},
                     {W / 2, H, 1, 1, 255, 255, 255, 255},
                     {W / 2, 0, 1, 0, 255, 255, 255, 255}};
    list.indices = {0, 1, 2, 0, 2, 3};
    DrawCmd2D cmd;
    cmd.texture = target;
    cmd.indexCount = 6;
    list.commands = {cmd};
    Overlay2D::provider = [&](int, int) -> const DrawList2D* { return &list; };
    Render();
    const Px centre = At(W / 4, H / 2);
    EXPECT_GT(centre.g, 60) << "the cube, drawn by the preview camera";
    EXPECT_LT(centre.r, 20);
    EXPECT_LT(centre.b, 20);
    ExpectNear(At(4, 4), {0, 0, 255}, 2, "the preview camera's background");
    // The main view has no cube: the sky is drawn where the layer's cube would have been.
    cam->transform().SetPosition({0, 100, -4});
    Overlay2D::provider = nullptr;
    Render();
    ExpectNear(At(W / 2, H / 2), SkyAt(W / 2, H / 2), 3, "the main camera leaves the layer out");
    // The picture stays the GPU's: the texture's pixels are never filled on the CPU.
    EXPECT_TRUE(target->pixels.empty());
}

// After its first frames the sky is looked up in a cube map baked one face a frame: the picture
// stays the gradient, and a changed sky (another horizon) is baked again rather than shown stale.
TEST_F(RenderSmoke, TheSkyFromItsCubeMapIsTheGradientAndFollowsAChange) {
    cam->transform().SetRotation(Mathf::Euler(Vector3(-20, 35, 0)));
    auto check = [&](const char* what) {
        for (int f = 0; f < 7; ++f) Render();  // six faces baked, then drawn from the cube map
        for (auto [x, y] : {std::pair{W / 2, H / 2}, {10, 10}, {W - 10, H - 10}, {W / 3, H - 20}})
            ExpectNear(At(x, y), SkyAt(x, y), 4, what);
    };
    check("baked sky");
    sky->SetColor("_HorizonColor", {0.2f, 0.9f, 0.4f, 1});
    check("the changed sky, baked again");
    sky->SetFloat("_Exposure", 0.5f);  // exposure and tint scale the looked-up colour
    sky->SetColor("_Tint", {1, 0.5f, 1, 1});
    Render();
    ExpectNear(At(W / 2, H / 2), SkyAt(W / 2, H / 2), 4, "exposure and tint at once, without a bake");
}

// A model's picture (ModelIcon) is drawn by the renderer when asked for: opaque where the model is,
// transparent around it, lit in the material's colour; undrawn until then.
TEST_F(RenderSmoke, AModelIconIsDrawnOnRequestOnATransparentGround) {
    auto material = Material::Standard();
    material->SetColor({0.9f, 0.2f, 0.1f, 1});
    const ObjectTemplate model{"Box", [material] {
                                   SceneObject* root = SceneObject::Create("Box");
                                   SceneObject* part = SceneObject::Create("Part", root);
                                   part->transform().SetLocalScale({1, 0.5f, 2});
                                   part->AddComponent<MeshRenderer>(Mesh::Primitive(PrimitiveType::Cube), material);
                                   return root;
                               }};
    auto live = [] {
        return std::count_if(Engine::Get().objects().begin(), Engine::Get().objects().end(),
                             [](const SceneObject* o) { return o != nullptr; });
    };
    const auto objectsBefore = live();
    TexturePtr icon = ModelIcon::Request("BoxIcon", 64, model, {28, -145, 0});
    ASSERT_TRUE(icon->renderTarget);
    EXPECT_TRUE(ModelIcon::Pending(icon.get()));
    std::vector<std::uint8_t> px;
    std::string err;
    ASSERT_TRUE(DrawTexturePicture(icon, px, &err)) << err;
    EXPECT_FALSE(ModelIcon::Pending(icon.get()));
    EXPECT_EQ(live(), objectsBefore) << "the model's copy is gone";
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4]; };
    const std::uint8_t* centre = at(32, 32);
    EXPECT_EQ(centre[3], 255);
    EXPECT_GT(centre[0], 2 * centre[1]) << "the material's red";
    EXPECT_GT(centre[0], 2 * centre[2]);
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
    int covered = 0;
    for (std::size_t k = 3; k < px.size(); k += 4) covered += px[k] == 255;
    EXPECT_GT(covered, 64 * 64 / 5) << "the model fills its picture";
    // Drawn once: asking again reads the same picture without drawing it anew.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(DrawTexturePicture(icon, again, &err)) << err;
    EXPECT_EQ(again, px);
    // A texture that is not a picture of a model is refused with a reason.
    EXPECT_FALSE(DrawTexturePicture(Texture2D::CreateRenderTarget("never drawn", 8, 8), px, &err));
    EXPECT_FALSE(err.empty());
}
