/*
 * Fills the current scene with a fixed arrangement of shapes, lights, fog and particles that shows
 * several material kinds side by side. BuildRenderDemoScene first sets the global sky, ambient
 * light and fog, then places the camera and sun, and then the objects. Two helpers create the
 * shapes and point lights; Shape returns the renderer, so the caller can go on to turn the object
 * or change its material.
 */
#include "app/RenderDemoScene.h"

#include "platform/core/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"

namespace vq {

namespace {
// The name goes to both the object and its material. Metallic and gloss are passed to the material
// unchanged; the calls here keep them between 0 and 1.
MeshRenderer* Shape(PrimitiveType t, const char* name, Vector3 pos, Vector3 scale, const Color& c, float metallic,
                    float gloss) {
    SceneObject* o = SceneObject::Create(name);
    o->transform().SetPosition(pos);
    o->transform().SetLocalScale(scale);
    auto mat = Material::Standard();
    mat->name = name;
    mat->SetColor(c);
    mat->SetFloat("_Metallic", metallic);
    mat->SetFloat("_Glossiness", gloss);
    return o->AddComponent<MeshRenderer>(Mesh::Primitive(t), mat);
}

SceneObject* PointLight(Vector3 pos, const Color& c, float intensity, float range) {
    SceneObject* o = SceneObject::Create("Point Light");
    o->transform().SetPosition(pos);
    auto* l = o->AddComponent<Light>(LightType::Point);
    l->color = c;
    l->intensity = intensity;
    l->range = range;
    return o;
}
}  // namespace

void BuildRenderDemoScene() {
    RenderSettings::skybox = CreateProceduralSky({0.02f, 0.03f, 0.12f}, {0.32f, 0.16f, 0.42f}, {0.03f, 0.02f, 0.06f},
                                                 {0.55f, 0.12f, 0.65f}, {0.08f, 0.35f, 0.75f}, 0.7f, 3.0f);
    RenderSettings::ambientLight = {0.22f, 0.2f, 0.32f, 1};
    RenderSettings::fog = true;
    // Linear fog grows evenly between the two distances: nothing at 12, half at 27, and full from
    // 42 on.
    RenderSettings::fogMode = FogMode::Linear;
    RenderSettings::fogColor = {0.3f, 0.15f, 0.4f, 1};
    RenderSettings::fogStartDistance = 12.0f;
    RenderSettings::fogEndDistance = 42.0f;

    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->tag = "MainCamera";
    // The position has to be set before LookAt, which works out the direction from where the
    // camera stands.
    cam->transform().SetPosition({0, 3.2f, -7.5f});
    cam->transform().LookAt({0, 0.6f, 1.5f});
    cam->AddComponent<Camera>()->fieldOfView = 60;

    SceneObject* sun = SceneObject::Create("Sun");
    // A directional light depends only on its rotation, so the sun gets no position.
    sun->transform().SetEulerAngles({40, -35, 0});
    auto* l = sun->AddComponent<Light>(LightType::Directional);
    l->color = {1.0f, 0.93f, 0.85f};
    l->intensity = 0.85f;

    Shape(PrimitiveType::Plane, "Floor", {0, 0, 20}, {4, 1, 6}, {0.16f, 0.17f, 0.22f}, 0.1f, 0.3f);
    for (int i = 0; i < 16; ++i) {
        // Marker pairs stand at z = 1, 4, and so on up to 46. Each is 2.4 long, which leaves gaps
        // of 0.6, and the farthest lie beyond the end of the fog. Their centre height of 0.02 is
        // half their thickness, so they rest on the floor.
        float z = 1.0f + 3.0f * static_cast<float>(i);
        Shape(PrimitiveType::Cube, "Lane", {-2.5f, 0.02f, z}, {0.08f, 0.04f, 2.4f}, {0.1f, 0.8f, 1.0f}, 0, 0.5f);
        Shape(PrimitiveType::Cube, "Lane", {2.5f, 0.02f, z}, {0.08f, 0.04f, 2.4f}, {0.1f, 0.8f, 1.0f}, 0, 0.5f);
    }
    auto* cube = Shape(PrimitiveType::Cube, "Red Cube", {-2.2f, 0.75f, 1.5f}, {1.5f, 1.5f, 1.5f}, {0.85f, 0.12f, 0.1f}, 0.0f, 0.4f);
    cube->transform().SetEulerAngles({0, 30, 0});
    Shape(PrimitiveType::Sphere, "Gold Sphere", {0, 1.0f, 2.5f}, {2, 2, 2}, {1.0f, 0.78f, 0.3f}, 0.6f, 0.8f);
    Shape(PrimitiveType::Cylinder, "Pillar", {2.4f, 1.0f, 3.5f}, {0.9f, 1.0f, 0.9f}, {0.3f, 0.55f, 0.95f}, 0.2f, 0.6f);
    auto* capsule = Shape(PrimitiveType::Capsule, "Capsule", {1.3f, 0.5f, 0.2f}, {0.6f, 0.5f, 0.6f}, {0.3f, 0.9f, 0.4f}, 0, 0.7f);
    // Turning the capsule by 90 degrees about z lays it on its side along the x axis.
    capsule->transform().SetEulerAngles({0, 0, 90});

    // A glowing collectible with a light of its colour.
    auto* gem = Shape(PrimitiveType::Sphere, "Collectible", {-0.6f, 0.6f, -1.2f}, {0.55f, 0.55f, 0.55f}, {1.0f, 0.85f, 0.1f}, 0.3f, 0.8f);
    gem->material()->EnableKeyword("_EMISSION");
    gem->material()->SetColor("_EmissionColor", {1.0f, 0.7f, 0.05f});
    gem->material()->SetFloat("_EmissionIntensity", 0.9f);
    // Sits 0.4 above the gem's centre, outside its radius of 0.275, so the light is not enclosed
    // by the sphere. Moving the gem means moving this light too, as nothing links them.
    PointLight({-0.6f, 1.0f, -1.2f}, {1.0f, 0.75f, 0.2f}, 1.6f, 4.0f);
    PointLight({2.4f, 2.6f, 1.8f}, {0.3f, 0.5f, 1.0f}, 1.5f, 6.0f);

    // A translucent shield, set up as the game sets up its transparent visuals.
    auto* shield = Shape(PrimitiveType::Sphere, "Shield", {1.3f, 0.9f, 0.2f}, {1.6f, 1.6f, 1.6f}, {0, 1, 1, 0.3f}, 0, 0.5f);
    // The shield's colour has an alpha of 0.3, which needs blending to show the capsule inside it.
    shield->material()->SetAlphaBlended();

    // A fountain of sparks above the gold sphere.
    SceneObject* fx = SceneObject::Create("Sparks");
    fx->transform().SetPosition({0, 2.4f, 2.5f});
    // At 60 particles a second living 1.2 seconds, about 72 are alive, plus 40 from each burst.
    // Bursts one second apart can briefly overlap, giving roughly 152, well below the cap of 400.
    auto* ps = fx->AddComponent<ParticleSystem>();
    ps->main.duration = 1.0f;
    ps->main.loop = true;
    ps->main.startLifetime = 1.2f;
    ps->main.startSpeed = 1.6f;
    ps->main.startSize = 0.22f;
    ps->main.startColor = {0.4f, 0.8f, 1.0f, 1.0f};
    ps->main.gravityModifier = 0.15f;
    ps->main.maxParticles = 400;
    ps->emission.rateOverTime = 60;
    ps->emission.SetBursts({{0.0f, 40}});
    ps->shape.radius = 0.3f;
    ps->overLifetime.enabled = true;
    // The end colour has zero alpha, so sparks fade out instead of vanishing abruptly.
    ps->overLifetime.endColor = {1.0f, 0.5f, 1.0f, 0.0f};
    ps->overLifetime.endSize = 0.4f;
    // A fixed seed keeps the random sequence the same from run to run, which helps when comparing
    // rendered images.
    ps->randomSeed = 11;
}

}  // namespace vq
