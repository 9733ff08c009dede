// The backend-neutral render data: meshes, materials, renderers, cameras, particles and the frame
// builder's batching. No GPU involved.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderFrame.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderWorld.h"

using namespace vq;

namespace {

// Scene objects, render settings and screen size are process-wide, so each test that builds a
// scene starts from the same known state. Tests of plain meshes and materials use no fixture
// because they create no scene objects.
class RenderData : public ::testing::Test {
protected:
    // The portrait size of 540×960 is part of the expected values below: the middle of the screen
    // is (270, 480) and the top edge is y = 960.
    void SetUp() override {
        Engine::Get().Reset();
        RenderSettings::Reset();
        Screen::width = 540;
        Screen::height = 960;
    }
    // The helpers hand out raw pointers and no test deletes what it made. The reset after the test
    // keeps its cameras, renderers and lights out of the next one.
    void TearDown() override { Engine::Get().Reset(); }

    // Looks along +z from z = -10 unless told otherwise, so an object at z = 0 has depth 10. Every
    // camera made here gets the main tag; a test that wants a second, ordinary camera has to
    // change the tag afterwards.
    static Camera* MakeCamera(Vector3 pos = {0, 0, -10}, Vector3 euler = {0, 0, 0}) {
        SceneObject* o = SceneObject::Create("Main Camera");
        o->tag = "MainCamera";
        o->transform().SetPosition(pos);
        o->transform().SetEulerAngles(euler);
        return o->AddComponent<Camera>();
    }
    // Takes the shared primitive mesh, not a copy, so two renderers of the same type hold the same
    // mesh pointer. The batching tests depend on that, as they do on passing the same material
    // pointer where a shared draw is expected.
    static MeshRenderer* MakeRenderer(PrimitiveType t, MaterialPtr m, Vector3 pos) {
        SceneObject* o = SceneObject::Create("r");
        o->transform().SetPosition(pos);
        return o->AddComponent<MeshRenderer>(Mesh::Primitive(t), std::move(m));
    }
};

// The size is the full extent along each axis, not the half extent. The closed flag tells whether
// the shape has an inside: a plane or a quad passes through the origin, so "away from the centre"
// means nothing for its triangles.
struct PrimitiveCase {
    PrimitiveType type;
    Vector3 size;
    bool closed;
};

}  // namespace

// Every primitive: valid indices, unit normals that agree with the triangles' winding (so back-face
// culling keeps the outside), outward-facing, and the documented size.
TEST(RenderMesh, PrimitivesAreWellFormedOutwardAndSized) {
    const PrimitiveCase cases[] = {
        {PrimitiveType::Cube, {1, 1, 1}, true},       {PrimitiveType::Sphere, {1, 1, 1}, true},
        {PrimitiveType::Cylinder, {1, 2, 1}, true},   {PrimitiveType::Capsule, {1, 2, 1}, true},
        {PrimitiveType::Plane, {10, 0, 10}, false},   {PrimitiveType::Quad, {1, 1, 0}, false},
    };
    // The three ASSERTs on validity and array sizes come before the loops because those loops
    // subscript normals and vertices with the mesh's own indices; a broken mesh has to end the
    // test here and not read past an array.
    for (const auto& c : cases) {
        SCOPED_TRACE(PrimitiveName(c.type));
        MeshPtr m = Mesh::Primitive(c.type);
        ASSERT_EQ(m->Validate(), "");
        ASSERT_FALSE(m->triangles().empty());
        ASSERT_EQ(m->normals().size(), m->vertices().size());
        ASSERT_EQ(m->uv().size(), m->vertices().size());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m->bounds().size()[i], c.size[i], 1e-4f);
        // The centre must be the origin for the inward test further down, which uses a triangle's
        // position as its outward direction.
        EXPECT_NEAR(glm::length(m->bounds().center), 0.0f, 1e-4f);
        for (const auto& n : m->normals()) EXPECT_NEAR(glm::length(n), 1.0f, 1e-4f);
        const auto& v = m->vertices();
        const auto& t = m->triangles();
        int disagree = 0, inward = 0;
        // Three indices make one triangle. Validate has already refused a count that is not a
        // multiple of three, so i + 2 stays inside the array.
        for (std::size_t i = 0; i < t.size(); i += 3) {
            // The cross product of two edges points to the side the winding declares as front, and
            // its length is twice the triangle's area. It is left unnormalised since just its sign
            // against other vectors matters.
            Vector3 face = glm::cross(v[t[i + 1]] - v[t[i]], v[t[i + 2]] - v[t[i]]);
            if (glm::length(face) < 1e-9f) continue;  // degenerate pole triangles
            // The sum of the three corner normals stands for their average; dividing by three
            // would not change the sign of the dot product.
            Vector3 avg = m->normals()[t[i]] + m->normals()[t[i + 1]] + m->normals()[t[i + 2]];
            // Zero counts as a disagreement too: a shading normal lying in the triangle's own
            // plane is as wrong as one pointing backwards.
            if (glm::dot(face, avg) <= 0) ++disagree;
            Vector3 centroid = (v[t[i]] + v[t[i + 1]] + v[t[i + 2]]) / 3.0f;
            // For a convex shape around the origin, the vector from the origin to a triangle's
            // centroid leads outwards, so a face normal against it means the winding is reversed.
            // Without this check a mesh with both winding and normals flipped would pass the test
            // above.
            if (c.closed && glm::dot(face, centroid) < 0) ++inward;
        }
        // Counted over the whole mesh and checked once, so a reversed primitive gives one message
        // with the number of bad triangles instead of one failure for each.
        EXPECT_EQ(disagree, 0);
        EXPECT_EQ(inward, 0);
    }
    // Primitives are shared; CreatePrimitive gives an editable copy with its own identity.
    EXPECT_EQ(Mesh::Primitive(PrimitiveType::Cube), Mesh::Primitive(PrimitiveType::Cube));
    // The id is what tells two meshes with equal contents apart. The shared cube must not change
    // under its other users, so a caller who wants to edit the vertices needs this separate
    // object.
    MeshPtr own = Mesh::CreatePrimitive(PrimitiveType::Cube);
    EXPECT_NE(own->id(), Mesh::Primitive(PrimitiveType::Cube)->id());
}

TEST(RenderMesh, ProceduralMeshNormalsBoundsAndValidation) {
    Mesh m("tri");
    // The edges from the first corner are (0, 2, 0) and (3, 0, 0). Their cross product is (0, 0,
    // -6), which normalises to (0, 0, -1), the normal expected below.
    m.SetVertices({{0, 0, 0}, {0, 2, 0}, {3, 0, 0}});
    m.SetTriangles({0, 1, 2});
    // Read after the vertices and triangles are set, so the rise seen afterwards can come from
    // RecalculateNormals alone. The version is how a holder of the mesh notices that its data
    // changed.
    std::uint32_t v0 = m.version();
    m.RecalculateNormals();
    EXPECT_GT(m.version(), v0);
    // Clockwise from the front (seen from −z) faces −z.
    for (const auto& n : m.normals()) EXPECT_NEAR(glm::distance(n, Vector3(0, 0, -1)), 0.0f, 1e-5f);
    // No call asks for the bounds: they have to follow from SetVertices. The triangle lies in the
    // plane z = 0, so its box has no thickness there.
    EXPECT_NEAR(glm::distance(m.bounds().min(), Vector3(0, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(m.bounds().max(), Vector3(3, 2, 0)), 0.0f, 1e-6f);
    EXPECT_EQ(m.Validate(), "");

    // Three vertices allow the indices 0 to 2. The setter accepts the 5 and Validate reports it,
    // so a mesh may be inconsistent while it is being built.
    m.SetTriangles({0, 1, 5});
    EXPECT_NE(m.Validate().find("out of range"), std::string::npos);
    m.SetTriangles({0, 1});
    EXPECT_NE(m.Validate().find("whole number"), std::string::npos);
    // The valid triangles go back in first, so the colour count is the one remaining mistake: one
    // colour for three vertices.
    m.SetTriangles({0, 1, 2});
    m.SetColors({Color::Red()});
    EXPECT_NE(m.Validate().find("colours"), std::string::npos);
}

TEST(RenderMesh, TransformedBoundsEncloseRotatedScaledBox) {
    // The second member is the half extent, so this is a unit cube around the origin.
    Bounds b{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    // Read from right to left: the box is stretched to 2×1×1, turned about y and then moved. With
    // the move applied first, the turn and the stretch would carry the centre away from x = 10.
    Matrix4 m = glm::translate(Matrix4(1), Vector3(10, 0, 0)) * glm::mat4_cast(Mathf::Euler(0, 45, 0)) *
                glm::scale(Matrix4(1), Vector3(2, 1, 1));
    Bounds w = b.Transformed(m);
    EXPECT_NEAR(w.center.x, 10, 1e-5f);
    // A 2×1 box turned 45° about y spans (2+1)/√2 in x and z.
    EXPECT_NEAR(w.size().x, 3.0f / std::sqrt(2.0f), 1e-4f);
    // In half extents the box is 1 by 0.5, and each world axis receives (1 + 0.5) · cos 45° ≈
    // 1.061 from both, so the size is about 2.121. The turn about y leaves the height at 1.
    EXPECT_NEAR(w.size().z, 3.0f / std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(w.size().y, 1.0f, 1e-5f);
}

TEST(RenderMaterial, StandardPropertiesKeywordsCopiesAndTransparentSetup) {
    auto m = Material::Standard();
    for (const char* p : {"_Color", "_MainTex", "_Metallic", "_Glossiness", "_EmissionColor", "_EmissionIntensity",
                          "_Mode", "_SrcBlend", "_DstBlend", "_ZWrite"})
        EXPECT_TRUE(m->HasProperty(p)) << p;
    // The exposure belongs to the sky shader. This shows that HasProperty answers for the
    // material's own shader and not for any known name.
    EXPECT_FALSE(m->HasProperty("_Exposure"));
    EXPECT_EQ(m->renderQueue(), RenderQueue::Geometry);
    EXPECT_FALSE(m->transparent());
    EXPECT_TRUE(m->zWrite());

    // The game's transparent setup.
    m->SetFloat("_Mode", 3);
    // The blend properties hold plain numbers that srcBlend and dstBlend turn into factors: 1
    // reads back as One and 10 as OneMinusSrcAlpha.
    m->SetInt("_SrcBlend", 1);
    m->SetInt("_DstBlend", 10);
    m->SetInt("_ZWrite", 0);
    m->DisableKeyword("_ALPHATEST_ON");
    m->EnableKeyword("_ALPHABLEND_ON");
    m->SetRenderQueue(3000);
    m->SetColor({0, 1, 1, 0.3f});
    EXPECT_TRUE(m->transparent());
    EXPECT_EQ(m->srcBlend(), BlendFactor::One);
    EXPECT_EQ(m->dstBlend(), BlendFactor::OneMinusSrcAlpha);
    EXPECT_FALSE(m->zWrite());
    EXPECT_TRUE(m->IsKeywordEnabled("_ALPHABLEND_ON"));
    EXPECT_FALSE(m->IsKeywordEnabled("_ALPHATEST_ON"));

    // The shorthand gives the same state as the properties set one by one.
    auto shorthand = Material::Create("Standard");
    // The shorthand covers mode, blend factors, depth write, keywords and queue, but not the
    // colour, which is set separately on both materials.
    shorthand->SetAlphaBlended();
    shorthand->SetColor({0, 1, 1, 0.3f});
    for (const char* prop : {"_Mode", "_SrcBlend", "_DstBlend", "_ZWrite"})
        EXPECT_EQ(shorthand->GetFloat(prop), m->GetFloat(prop)) << prop;
    // The keyword sets are compared as a whole, so a keyword that the shorthand left on or added
    // would show up here.
    EXPECT_EQ(shorthand->keywords(), m->keywords());
    EXPECT_EQ(shorthand->srcBlend(), m->srcBlend());
    EXPECT_EQ(shorthand->dstBlend(), m->dstBlend());
    EXPECT_EQ(shorthand->zWrite(), m->zWrite());
    EXPECT_EQ(shorthand->renderQueue(), m->renderQueue());

    // A copy is independent both ways and keeps everything.
    auto copy = Material::Copy(*m);
    EXPECT_NE(copy->id(), m->id());
    EXPECT_EQ(copy->renderQueue(), 3000);
    EXPECT_TRUE(copy->IsKeywordEnabled("_ALPHABLEND_ON"));
    // The copy is changed and the original read back. If the two shared their values or keywords,
    // the original would turn red or lose its blend keyword.
    copy->SetColor(Color::Red());
    copy->DisableKeyword("_ALPHABLEND_ON");
    EXPECT_EQ(m->color(), Color(0, 1, 1, 0.3f));
    EXPECT_TRUE(m->IsKeywordEnabled("_ALPHABLEND_ON"));

    // Numbers read across float/int; texture slots keep offset and scale.
    EXPECT_EQ(m->GetInt("_Mode"), 3);
    // _Mode was stored with SetFloat and _SrcBlend with SetInt; each is read here through the
    // other type.
    EXPECT_FLOAT_EQ(m->GetFloat("_SrcBlend"), 1.0f);
    m->SetMainTextureOffset({0, 2.5f});
    m->SetMainTextureScale({1, 4});
    EXPECT_EQ(m->mainTextureOffset(), Vector2(0, 2.5f));
    EXPECT_EQ(m->mainTextureScale(), Vector2(1, 4));
    EXPECT_EQ(m->mainTexture(), nullptr);
    // Any property write has to raise the version, not just writes to the well-known ones, or
    // whoever compares versions would keep using old values.
    std::uint32_t v = m->version();
    m->SetFloat("_EmissionIntensity", 2);
    EXPECT_GT(m->version(), v);
}

// The colour, the main texture and the last other property looked up are reached through remembered
// map nodes: they must follow the material through an assignment, a change of type and new names.
TEST(RenderMaterial, RememberedPropertiesFollowAssignmentsAndRetyping) {
    auto a = Material::Standard();
    auto b = Material::Standard();
    a->SetColor(Color::Red());
    a->SetMainTextureOffset({0, 1});
    a->SetFloat("_EmissionIntensity", 2.0f);
    // These reads, together with the writes above, make the material remember its nodes. Without
    // them the assignment below would have nothing stale to trip over.
    EXPECT_EQ(a->color(), Color::Red());
    EXPECT_EQ(a->GetFloat("_EmissionIntensity"), 2.0f);
    b->SetColor(Color::Blue());
    b->SetFloat("_EmissionIntensity", 5.0f);
    *a = *b;  // replaces a's whole map: what a remembered points into is gone
    EXPECT_EQ(a->color(), Color::Blue());
    // The offset of (0, 1) was set on a alone; after the assignment a has b's untouched slot, so
    // it reads as zero.
    EXPECT_EQ(a->mainTextureOffset(), Vector2(0, 0));
    EXPECT_EQ(a->GetFloat("_EmissionIntensity"), 5.0f);
    // Reading correctly is half of it: a write after the assignment must land in a's own map. If a
    // had taken over the nodes b remembers, b would turn green here.
    a->SetColor(Color::Green());
    a->SetFloat("_EmissionIntensity", 6.0f);
    EXPECT_EQ(b->color(), Color::Blue());
    EXPECT_EQ(b->GetFloat("_EmissionIntensity"), 5.0f);
    // Looks into the map itself instead of going through GetFloat. A write and a read through the
    // same stale node would agree with each other and hide the mistake.
    EXPECT_EQ(std::get<float>(a->values().at("_EmissionIntensity")), 6.0f);

    // Another name in between, then back; a property set under its full name and read by shorthand.
    a->SetFloat("_Glossiness", 0.25f);
    // The last lookup was for _Glossiness, so the remembered node belongs to another name. The
    // lookup has to compare names before it reuses the node; otherwise this would return 0.25.
    EXPECT_EQ(a->GetFloat("_EmissionIntensity"), 6.0f);
    EXPECT_EQ(a->GetFloat("_Glossiness"), 0.25f);
    a->SetColor("_Color", Color::White());
    EXPECT_EQ(a->color(), Color::White());
    a->SetVector("_Color", Vector4(0.5f, 0.5f, 0.5f, 1.0f));  // retyped in place
    // The slot now holds a vector where it held a colour, and color() has to take its four numbers
    // as a colour rather than rely on the type it saw last.
    EXPECT_EQ(a->color(), Color(0.5f, 0.5f, 0.5f, 1.0f));
    // Setting the offset by full name must leave the scale of the same slot at its default of (1,
    // 1).
    a->SetTextureOffset("_MainTex", {3, 4});
    EXPECT_EQ(a->mainTextureOffset(), Vector2(3, 4));
    EXPECT_EQ(a->mainTextureScale(), Vector2(1, 1));
}

TEST(RenderMaterial, BadInputWarnsOnceAndFallsBack) {
    // Has to exist before the first Create, since the warning about the unknown shader is logged
    // there and is counted below.
    LogCapture log;
    auto m = Material::Create("Custom/DoesNotExist");
    EXPECT_EQ(m->shaderName(), "Custom/DoesNotExist");
    EXPECT_TRUE(m->HasProperty("_Color"));  // behaves as Standard
    // The second request for the same unknown name must stay silent, so a scene that creates many
    // such materials does not flood the log.
    auto again = Material::Create("Custom/DoesNotExist");
    int warnings = 0;
    for (const auto& e : log.entries())
        if (e.message.find("Custom/DoesNotExist") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);

    // The setter takes any number; the check happens when the factor is read, which logs the
    // warning and falls back to One.
    m->SetInt("_SrcBlend", 42);
    EXPECT_EQ(m->srcBlend(), BlendFactor::One);
    EXPECT_TRUE(log.ContainsSubstring("is not a blend factor"));
    // Stores a colour under a name that is normally a number. Reading it as a float gives 0 and a
    // warning that names the property and the type found.
    m->SetColor("_Metallic", Color::Red());
    EXPECT_EQ(m->GetFloat("_Metallic"), 0.0f);
    EXPECT_TRUE(log.ContainsSubstring("'_Metallic' is a colour"));
}

TEST(RenderMaterial, SkyOffersExposureAndTintAndItsGradient) {
    // The first three colours are pure blue, red and green so that the gradient's answer shows
    // which one it took: the first straight up, the second at the horizon, the third straight
    // down.
    auto sky = CreateProceduralSky({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1});
    EXPECT_TRUE(sky->HasProperty("_Exposure"));
    EXPECT_TRUE(sky->HasProperty("_Tint"));
    EXPECT_TRUE(sky->shaderInfo().sky);
    EXPECT_EQ(EvaluateSkyGradient(*sky, {0, 1, 0}), Color(0, 0, 1));
    EXPECT_EQ(EvaluateSkyGradient(*sky, {1, 0, 0}), Color(1, 0, 0));
    // The direction is three units long on purpose: its length must not push the blend beyond the
    // ground colour.
    EXPECT_EQ(EvaluateSkyGradient(*sky, {0, -3, 0}), Color(0, 1, 0));
}

TEST_F(RenderData, RendererMaterialIsItsOwnCopyMadeOnce) {
    auto shared = Material::DefaultMaterial();
    MeshRenderer* a = MakeRenderer(PrimitiveType::Cube, shared, {0, 0, 0});
    MeshRenderer* b = MakeRenderer(PrimitiveType::Cube, shared, {0, 0, 0});
    EXPECT_NE(shared->name.find("Default"), std::string::npos);
    // The first call to material() makes the renderer's private copy and later calls return it
    // again. A new copy on each call would lose the colour set through an earlier pointer.
    Material* own = a->material();
    EXPECT_NE(own, shared.get());
    EXPECT_EQ(a->material(), own);  // once
    own->SetColor(Color::Red());
    EXPECT_EQ(shared->color(), Color::White());
    // This renderer never asked for its own material, so it still points to the shared one and can
    // share a draw with others that do.
    EXPECT_EQ(b->sharedMaterial(), shared);
    EXPECT_NE(own->name.find("(Instance)"), std::string::npos);
}

TEST_F(RenderData, CameraWorldScreenRoundTripsAndConventions) {
    // Moved and turned on two axes, so a mix-up in the order of rotation and translation cannot
    // cancel out as it might with a camera at the origin.
    Camera* cam = MakeCamera({1, 2, -10}, {10, 20, 0});
    // All four lie in front of the camera. The last is the closest, one unit ahead along z, which
    // is a depth of about 0.93 after the turn.
    const Vector3 points[] = {{0, 0, 0}, {3, -1, 5}, {-4, 6, 20}, {1, 2, -9}};
    for (const auto& p : points) {
        Vector3 s = cam->WorldToScreenPoint(p);
        // The z of the screen point carries the depth. It is what makes the way back a single
        // point instead of a whole ray.
        Vector3 back = cam->ScreenToWorldPoint(s);
        EXPECT_NEAR(glm::distance(back, p), 0.0f, 1e-3f) << p.x << "," << p.y << "," << p.z;
    }
    // Straight ahead lands in the middle; right is +x, up is +y (origin bottom-left); z is depth.
    Camera* c2 = MakeCamera({0, 0, 0});
    // MakeCamera tagged this one as well. The tag is taken away so that the checks on
    // Camera::main() have just one tagged candidate.
    c2->gameObject()->tag = "Untagged";
    Vector3 mid = c2->WorldToScreenPoint({0, 0, 7});
    EXPECT_NEAR(mid.x, 270, 1e-3f);
    EXPECT_NEAR(mid.y, 480, 1e-3f);
    EXPECT_NEAR(mid.z, 7, 1e-4f);
    EXPECT_GT(c2->WorldToScreenPoint({1, 0, 7}).x, 270);
    EXPECT_GT(c2->WorldToScreenPoint({0, 1, 7}).y, 480);
    // At the top edge of a 60° field of view.
    Vector3 top = c2->WorldToScreenPoint({0, 7 * std::tan(Mathf::Deg2Rad * 30), 7});
    // At depth 7 the upper edge is 7 · tan 30° ≈ 4.04 units above the axis, so a point at that
    // height maps to the full screen height.
    EXPECT_NEAR(top.y, 960, 1e-2f);

    // The tagged camera is the main one; disabled cameras never are.
    EXPECT_EQ(Camera::main(), cam);
    cam->SetEnabled(false);
    // With the tagged camera disabled, an enabled camera without the tag takes over. Deactivating
    // its object rules it out just as disabling the component does, and then there is no main
    // camera.
    EXPECT_EQ(Camera::main(), c2);
    c2->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

namespace {
// One burst at time 0 and no steady rate, so the particle count is known in advance. The effect
// does not loop and lasts 0.5 s. A speed and radius of 0 keep the particles exactly where they are
// born. The random seed is left alone; tests that compare positions set it themselves.
ParticleSystem* MakeBurst(int burst, int maxParticles, float lifetime, float speed, float radius) {
    SceneObject* o = SceneObject::Create("Pickup Effect");
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->main.duration = 0.5f;
    ps->main.loop = false;
    ps->main.startLifetime = lifetime;
    ps->main.startSpeed = speed;
    ps->main.startSize = 0.3f;
    ps->main.maxParticles = maxParticles;
    ps->main.startColor = Color::Cyan();
    ps->emission.rateOverTime = 0;
    ps->emission.SetBursts({{0.0f, burst}});
    ps->shape.radius = radius;
    return ps;
}
}  // namespace

TEST_F(RenderData, ParticleBurstSpeedLifetimeAndLimits) {
    ParticleSystem* ps = MakeBurst(50, 30, 0.5f, 5, 0.1f);
    // Moved before the first step, because particles in world space keep the place at which they
    // were emitted.
    ps->transform().SetPosition({2, 0, 0});
    EXPECT_TRUE(ps->isPlaying());
    // The burst fires in this step, and the new particles do not move in it yet. The distance
    // limits below count just the next 0.1 s; with 0.12 s of travel the particles would be 0.6
    // plus their starting radius away and miss the upper limit.
    ps->Simulate(0.02f);
    ASSERT_EQ(ps->particleCount(), 30);  // the burst is capped by maxParticles
    ps->Simulate(0.1f);
    for (const Particle& p : ps->particles()) {
        float d = glm::distance(p.position, Vector3(2, 0, 0));
        EXPECT_GE(d, 0.5f - 1e-4f);          // 0.1 s at 5 u/s, outwards
        EXPECT_LE(d, 0.5f + 0.1f + 1e-4f);   // plus at most the sphere's radius
        EXPECT_EQ(p.color, Color::Cyan());
    }
    // The particles are now 0.3 s old and live for 0.5 s, so none may be missing yet.
    ps->Simulate(0.2f);
    EXPECT_EQ(ps->particleCount(), 30);
    ps->Simulate(0.25f);  // 0.57 s: every particle (0.5 s) is gone
    EXPECT_EQ(ps->particleCount(), 0);
    // The system ends by itself once its duration is over and no particle is left; nobody calls
    // Stop here.
    ps->Simulate(0.02f);
    EXPECT_FALSE(ps->isPlaying());
}

TEST_F(RenderData, ParticlesWorldAndLocalSpaceLoopsAndStop) {
    // Without speed and radius each particle is born at the emitter's origin and stays there, so
    // any shift seen below comes from the simulation space alone.
    ParticleSystem* world = MakeBurst(10, 100, 5, 0, 0);
    ParticleSystem* local = MakeBurst(10, 100, 5, 0, 0);
    local->main.simulationSpace = ParticleSimulationSpace::Local;
    world->Simulate(0.1f);
    local->Simulate(0.1f);
    // Both emitters move after the burst. The order matters: moved earlier, the two spaces would
    // give the same positions.
    world->transform().SetPosition({5, 0, 0});
    local->transform().SetPosition({5, 0, 0});
    EXPECT_NEAR(glm::length(world->WorldPosition(world->particles()[0])), 0.0f, 1e-5f);  // left behind
    EXPECT_NEAR(glm::distance(local->WorldPosition(local->particles()[0]), Vector3(5, 0, 0)), 0.0f, 1e-5f);

    // Looping repeats the burst once per cycle, and the rate adds its share.
    ParticleSystem* loop = MakeBurst(5, 1000, 10, 1, 0.5f);
    // A lifetime of 10 s and room for 1000 particles mean that nothing dies or is refused during
    // the 3 s, so the count is simply the number emitted.
    loop->main.loop = true;
    loop->main.duration = 1.0f;
    loop->emission.rateOverTime = 10;
    for (int i = 0; i < 150; ++i) loop->Simulate(0.02f);  // 3 s: bursts at 0, 1, 2 + 30 by rate
    // One particle of leeway, because 150 steps of 0.02 s do not add up to exactly 3 s in floating
    // point.
    EXPECT_NEAR(loop->particleCount(), 15 + 30, 1);
    loop->Stop();
    EXPECT_FALSE(loop->isPlaying());
    int before = loop->particleCount();
    // Half a second at 10 per second would add five particles if the rate were still running.
    loop->Simulate(0.5f);
    EXPECT_EQ(loop->particleCount(), before);  // no new ones, the living ones live on
    // With true, Stop removes the living particles too instead of letting them run out.
    loop->Stop(true);
    EXPECT_EQ(loop->particleCount(), 0);
}

TEST_F(RenderData, ParticlesAreDeterministicAndLeaveTheGameGeneratorAlone) {
    Random::InitState(7);
    // Taken before the systems are even created, so drawing from the game's generator during
    // creation would be noticed as well as during emission. Otherwise showing an effect would
    // change the course of a seeded run.
    Random::State before = Random::state();
    ParticleSystem* a = MakeBurst(20, 100, 1, 3, 1);
    ParticleSystem* b = MakeBurst(20, 100, 1, 3, 1);
    a->randomSeed = b->randomSeed = 99;
    a->Simulate(0.05f);
    b->Simulate(0.05f);
    ASSERT_EQ(a->particleCount(), 20);
    // Exact equality is meant here: the same seed and the same steps have to give the same bits,
    // not just nearby positions.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a->particles()[static_cast<std::size_t>(i)].position, b->particles()[static_cast<std::size_t>(i)].position);
    Random::State after = Random::state();
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.w, after.w);
    // Different seeds scatter differently.
    ParticleSystem* c = MakeBurst(20, 100, 1, 3, 1);
    c->randomSeed = 100;
    c->Simulate(0.05f);
    EXPECT_NE(a->particles()[0].position, c->particles()[0].position);
}

TEST_F(RenderData, RealTimeParticlesRunWhileTheGameIsPaused) {
    ParticleSystem* scaled = MakeBurst(10, 100, 0.5f, 1, 0);
    ParticleSystem* real = MakeBurst(10, 100, 0.5f, 1, 0);
    real->main.useUnscaledTime = true;
    // The scale is global and has to be 0 before the first frame, or the scaled system would fire
    // its burst.
    Time::timeScale = 0.0f;
    // Forty frames of 1/60 s are about 0.67 s, longer than both the effect's duration and the
    // particles' life of 0.5 s.
    for (int i = 0; i < 40; ++i) Engine::Get().Frame(1.0 / 60.0);
    Time::timeScale = 1.0f;
    EXPECT_EQ(scaled->particleCount(), 0);  // never advanced: the burst has not fired
    EXPECT_TRUE(scaled->isPlaying());
    // A count of 0 alone would also fit a system that never started, as with the scaled one. The
    // isPlaying check below tells the two apart.
    EXPECT_EQ(real->particleCount(), 0);    // fired and died within 0.67 s of real time
    EXPECT_FALSE(real->isPlaying());
}

TEST_F(RenderData, BatchesByMaterialAndMeshWithinTheDrawCallBudget) {
    MakeCamera({0, 0, -60});
    std::vector<MaterialPtr> mats;
    // Ten separate material objects that differ in their red value. Batches go by material object,
    // so three meshes times ten materials allow at most 30 draws.
    for (int i = 0; i < 10; ++i) {
        mats.push_back(Material::Standard());
        mats.back()->SetColor({i / 10.0f, 0.5f, 0.5f});
    }
    const PrimitiveType meshes[] = {PrimitiveType::Cube, PrimitiveType::Sphere, PrimitiveType::Cylinder};
    // The mesh changes with every renderer and the material with every third, so each 30 in a row
    // cover all combinations: i = 31 is a sphere with material 0. The grid is 40 wide and 25 high,
    // from (-20, -12) to (19, 12). Neighbours never share both mesh and material, so batching has
    // to gather them.
    for (int i = 0; i < 1000; ++i)
        MakeRenderer(meshes[i % 3], mats[static_cast<std::size_t>((i / 3) % 10)],
                     {static_cast<float>(i % 40) - 20, static_cast<float>(i / 40) - 12, 0});
    RenderFrame f;
    BuildRenderFrame(Camera::main(), 540, 960, f);
    // At depth 60 half the view is 60 · tan 30° · 540/960 ≈ 19.5 units wide, so the column at x =
    // -20 stands on the edge. Every renderer has to be either drawn or counted as culled.
    EXPECT_EQ(f.instances.size() + static_cast<std::size_t>(f.culledObjects), 1000u);
    EXPECT_LE(f.batches.size(), 30u);
    for (const DrawBatch& b : f.batches)
        for (std::uint32_t i = 0; i < b.instanceCount; ++i) EXPECT_FALSE(b.transparent);
    // Disabled renderers and inactive objects are not drawn.
    std::size_t drawn = f.instances.size();
    RenderWorld::renderers()[0]->SetEnabled(false);
    RenderWorld::renderers()[1]->gameObject()->SetActive(false);
    // The same frame object is filled again. Had the builder not emptied it first, the count would
    // have grown instead of falling by two.
    BuildRenderFrame(Camera::main(), 540, 960, f);
    EXPECT_EQ(f.instances.size(), drawn - 2);
}

TEST_F(RenderData, BlendedObjectsBackToFrontAfterOpaqueAndCulling) {
    MakeCamera({0, 0, -10});
    auto glass = Material::Standard();
    // The queue alone makes the material count as blended here; its blend factors and mode stay at
    // their defaults.
    glass->SetRenderQueue(3000);
    // The objects are created in mixed depth order, with an opaque one in between, so the expected
    // order cannot come about by creation order. Depth is z + 10.
    MakeRenderer(PrimitiveType::Sphere, glass, {0, 0, 5});    // depth 15
    MakeRenderer(PrimitiveType::Cube, Material::Standard(), {0, 0, 0});
    MakeRenderer(PrimitiveType::Sphere, glass, {0, 0, -8});   // depth 2
    MakeRenderer(PrimitiveType::Cube, glass, {0, 0, -5});     // depth 5
    MakeRenderer(PrimitiveType::Sphere, glass, {0, 0, 10});   // depth 20
    MakeRenderer(PrimitiveType::Cube, Material::Standard(), {0, 0, -30});  // behind the camera
    RenderFrame f;
    BuildRenderFrame(Camera::main(), 540, 960, f);
    EXPECT_EQ(f.culledObjects, 1);
    // Opaque first; then far to near: the spheres at 20 and 15 are neighbours and share a draw, the
    // glass cube at 5 breaks the run, the sphere at 2 comes last.
    ASSERT_EQ(f.batches.size(), 4u);
    EXPECT_FALSE(f.batches[0].transparent);
    const float depths[] = {20, 5, 2};
    const std::uint32_t counts[] = {2, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        const DrawBatch& b = f.batches[i + 1];
        EXPECT_TRUE(b.transparent);
        EXPECT_EQ(b.instanceCount, counts[i]);
        // The first instance of a blended batch is its farthest one.
        EXPECT_NEAR(f.instances[b.firstInstance].depth, depths[i], 1e-4f);
    }
    // Sharing a draw must not lose the order inside it: the sphere at 20 is drawn before the one
    // at 15.
    EXPECT_NEAR(f.instances[f.batches[1].firstInstance + 1].depth, 15.0f, 1e-4f);
}

TEST_F(RenderData, EachObjectGetsItsNearestReachingPointLights) {
    MakeCamera({0, 0, -10});
    MakeRenderer(PrimitiveType::Cube, Material::Standard(), {0, 0, 0});
    // Twelve lights on the x axis at 1..12 units, reaching 20; one far strong light out of range.
    for (int i = 12; i >= 1; --i) {
        // The loop runs from the farthest light to the nearest, so simply taking the first lights
        // found would give the wrong ones.
        SceneObject* o = SceneObject::Create("light");
        o->transform().SetPosition({static_cast<float>(i), 0, 0});
        auto* l = o->AddComponent<Light>(LightType::Point);
        l->range = 20;
    }
    SceneObject* far = SceneObject::Create("far");
    far->transform().SetPosition({0, 0, 100});
    // Its range of 5 does not reach the cube 100 units away.
    far->AddComponent<Light>(LightType::Point)->range = 5;
    SceneObject* sun = SceneObject::Create("sun");
    sun->transform().SetEulerAngles({50, 0, 0});
    sun->AddComponent<Light>(LightType::Directional)->intensity = 0.8f;

    RenderFrame f;
    BuildRenderFrame(Camera::main(), 540, 960, f);
    ASSERT_EQ(f.instances.size(), 1u);
    // Twelve lights on the axis plus the far one: the frame lists every point light, and the
    // choice is made for each object. The directional light is kept apart from this list.
    ASSERT_EQ(f.pointLights.size(), 13u);
    // Indices into the frame's pointLights. The test for at least 0 has to come before an entry is
    // used as a subscript.
    const auto& idx = f.instances[0].lights;
    // Slot k holds the light at x = k + 1, so the lights are sorted nearest first. This needs no
    // more slots than the twelve lights in reach.
    for (int k = 0; k < kMaxLightsPerObject; ++k) {
        ASSERT_GE(idx[static_cast<std::size_t>(k)], 0);
        EXPECT_NEAR(f.pointLights[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)])].position.x, k + 1.0f, 1e-5f);
    }
    EXPECT_TRUE(f.hasDirectional);
    EXPECT_NEAR(f.directionalColor.x, 0.8f, 1e-6f);
    EXPECT_LT(f.directionalDirection.y, 0.0f);  // pitched down: light travels downwards
    // Attenuation: full at the light, none at the range.
    EXPECT_FLOAT_EQ(Light::Attenuation(0, 5), 1.0f);
    EXPECT_FLOAT_EQ(Light::Attenuation(5, 5), 0.0f);
    EXPECT_GT(Light::Attenuation(1, 5), Light::Attenuation(2, 5));
}

TEST_F(RenderData, TheCullingMaskLeavesOutRenderersAndParticlesOfOtherLayers) {
    Camera* cam = MakeCamera({0, 0, -10});
    MakeRenderer(PrimitiveType::Cube, Material::Standard(), {0, 0, 0});
    // A sphere next to a cube, so the mesh of the remaining batch tells which of the two was
    // drawn.
    MeshRenderer* hidden = MakeRenderer(PrimitiveType::Sphere, Material::Standard(), {1, 0, 0});
    hidden->gameObject()->layer = Layers::UI;
    ParticleSystem* ps = MakeBurst(10, 10, 1.0f, 1, 0.1f);
    ps->gameObject()->layer = Layers::UI;
    ps->Simulate(0.02f);
    ASSERT_EQ(ps->particleCount(), 10);
    RenderFrame f;
    BuildRenderFrame(cam, 540, 960, f);
    EXPECT_EQ(f.instances.size(), 2u);
    // Ten particles with four corners each.
    EXPECT_EQ(f.particleVertices.size(), 40u);

    // Clears the one bit of the UI layer and keeps the others. The mask applies to particles as
    // well as to mesh renderers.
    cam->cullingMask = Layers::AllMask & ~Layers::Mask(Layers::UI);
    BuildRenderFrame(cam, 540, 960, f);
    ASSERT_EQ(f.instances.size(), 1u);
    EXPECT_EQ(f.batches[0].mesh, Mesh::Primitive(PrimitiveType::Cube).get());
    EXPECT_TRUE(f.particleVertices.empty());

    // A camera that draws into a texture has its size and is never the main camera.
    SceneObject* o = SceneObject::Create("Preview");
    auto* preview = o->AddComponent<Camera>();
    preview->cullingMask = Layers::Mask(Layers::UI);
    preview->targetTexture = Texture2D::CreateRenderTarget("t", 320, 200);
    EXPECT_EQ(Camera::main(), cam);
    // 320 / 200 = 1.6, taken from the texture; the screen would give 540 / 960 ≈ 0.56.
    EXPECT_FLOAT_EQ(preview->aspect(), 1.6f);
    BuildRenderFrame(preview, 320, 200, f);
    ASSERT_EQ(f.instances.size(), 1u);
    EXPECT_EQ(f.batches[0].mesh, Mesh::Primitive(PrimitiveType::Sphere).get());
    EXPECT_EQ(f.particleVertices.size(), 40u);
    cam->SetEnabled(false);
    // The preview camera is still enabled, yet it does not step in the way an untagged screen
    // camera does.
    EXPECT_EQ(Camera::main(), nullptr);
}
