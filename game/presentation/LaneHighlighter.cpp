/*
 * Builds a row of thin strips as lane borders, plus an optional centre strip, and keeps them level
 * with the player along z. Start and SetVisualStyle both go through CreateLaneVisuals, which drops
 * the old strips and builds new ones with their own material copies. Update then moves the parent
 * object and animates the paint, while HighlightLane starts a routine that tints two borders for a
 * time. These steps share laneRenderers_, whose order matters: borders from left to right first,
 * the centre strip last.
 */
#include "game/presentation/LaneHighlighter.h"

#include <cmath>
#include <string>

#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/render/MeshRenderer.h"

void LaneHighlighter::Start() {
    if (!playerTransform) playerTransform = vq::SceneObject::FindWithTag("Player");
    CreateLaneVisuals();
}

// Needs laneMaterial to be set, which CreateLaneVisuals sees to before its first call. The strip
// is a child of this object, so it travels along when Update moves the parent.
vq::MeshRenderer* LaneHighlighter::BuildStrip(const char* name, vq::Vector3 position, vq::Vector3 scale,
                                              vq::Color color) {
    vq::SceneObject* strip = vq::Primitives::Create(vq::PrimitiveType::Cube, gameObject());
    strip->name = name;
    strip->transform().SetPosition(position);
    strip->transform().SetLocalScale(scale);
    auto* r = strip->GetComponent<vq::MeshRenderer>();
    // A copy per strip lets one strip change colour or scroll without touching the others or the
    // template.
    auto mat = vq::Material::Copy(*laneMaterial);
    mat->SetColor(color);
    r->SetMaterial(mat);
    // Markings are paint, not walls.
    for (vq::Collider* c : strip->GetComponents<vq::Collider>()) vq::DestroyImmediate(c);
    laneObjects_.push_back(strip);
    laneRenderers_.push_back(r);
    return r;
}

void LaneHighlighter::CreateLaneVisuals() {
    for (auto& o : laneObjects_)
        if (o) vq::Destroy(o.Get());
    laneObjects_.clear();
    laneRenderers_.clear();
    // Made once and kept, so a later rebuild reuses it; a material assigned beforehand is used
    // with its own settings.
    if (!laneMaterial) {
        laneMaterial = vq::Material::Create("Standard");
        laneMaterial->SetFloat("_Mode", 3.0f);
        laneMaterial->SetInt("_SrcBlend", 1);
        laneMaterial->SetInt("_DstBlend", 10);
        laneMaterial->SetInt("_ZWrite", 0);
        laneMaterial->DisableKeyword("_ALPHATEST_ON");
        laneMaterial->EnableKeyword("_ALPHABLEND_ON");
        laneMaterial->SetRenderQueue(3000);
    }
    const float y = transform().position().y;
    // One more border than lanes, hence <=. With three lanes 4 apart, the borders stand at x = -6,
    // -2, 2 and 6.
    for (int i = 0; i <= numberOfLanes; ++i) {
        const std::string name = "Lane Line " + std::to_string(i);
        const float x = laneDistance * static_cast<float>(i - 1) - laneDistance * 0.5f;
        vq::MeshRenderer* r = BuildStrip(name.c_str(), {x, y, 0.0f}, {laneWidth, 0.01f, laneLength}, laneColor);
        if (animateLanes) r->material()->SetMainTextureScale({1.0f, laneLength / 5.0f});
    }
    if (numberOfLanes % 2 == 1 && highlightCenterLane)
        // Just under the borders (drawn over it) and above the floor and its panels (top 0.015),
        // which would hide it.
        BuildStrip("Center Lane Marker", {0.0f, y - 0.008f, 0.0f}, {laneDistance * 0.8f, 0.01f, laneLength},
                   centerLaneColor);
}

void LaneHighlighter::Update() {
    // Without a player the strips stay where they were built and neither scroll nor pulse.
    if (!playerTransform) return;
    const vq::Vector3 p = transform().position();
    transform().SetPosition({p.x, p.y, playerTransform->transform().position().z});
    // The paint's scroll and pulse are only seen.
    if (!animateLanes || !vq::Screen::drawn) return;
    scrollOffset_ += scrollSpeed * vq::Time::deltaTime;
    const float pulse = std::sin(vq::Time::time * pulseSpeed) * pulseIntensity;
    for (std::size_t i = 0; i < laneRenderers_.size(); ++i) {
        vq::MeshRenderer* r = laneRenderers_[i].Get();
        if (!r || !r->sharedMaterial()) continue;
        vq::Material* m = r->material();
        m->SetMainTextureOffset({0.0f, scrollOffset_});
        const bool centre = highlightCenterLane && i + 1 == laneRenderers_.size();
        vq::Color c = m->color();
        // The alpha swings around the style's base value, not the current one, so it cannot drift:
        // base 0.3 with intensity 0.2 runs from 0.1 to 0.5. Red, green and blue are kept as read,
        // so a running flash keeps its tint.
        c.a = pulse + (centre ? centerLaneColor.a : laneColor.a);
        m->SetColor(c);
    }
}

void LaneHighlighter::HighlightLane(int laneIndex, float duration) {
    if (laneIndex < 0 || laneIndex >= numberOfLanes) return;
    StartRoutine(FlashLane(laneIndex, duration));
}

// A triangle wave with a period of 0.5 s. At 0.125 s, 0.5 - 1 gives a distance of 0.5 and so a
// weight of 0.5; at 0.375 s, 1.5 - 1 gives the same on the way down.
float LaneHighlighter::FlashWeight(float elapsed) { return 1.0f - std::fabs(std::fmod(elapsed * 4.0f, 2.0f) - 1.0f); }

vq::Routine LaneHighlighter::FlashLane(int laneIndex, float duration) {
    struct Flashed {
        vq::Ref<vq::MeshRenderer> renderer;
        vq::Color remembered;
    };
    std::vector<Flashed> strips;
    // Lane k lies between borders k and k + 1, so lane 1 of three lights the borders at x = -2 and
    // 2. The size check leaves the list empty if no strips have been built yet.
    for (int k : {laneIndex, laneIndex + 1})
        if (k < static_cast<int>(laneRenderers_.size()))
            if (vq::MeshRenderer* r = laneRenderers_[static_cast<std::size_t>(k)].Get())
                strips.push_back({r, r->material()->color()});
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += vq::Time::deltaTime;
        const float k = FlashWeight(elapsed);
        for (auto& s : strips) {
            // A rebuild during the flash destroys these strips; the reference then reads empty and
            // the strip is skipped.
            if (!s.renderer) continue;
            // Blending starts from the remembered colour each frame, so the tint does not build
            // up.
            const vq::Color a = s.remembered;
            s.renderer->material()->SetColor({a.r + (kFlashYellow.r - a.r) * k, a.g + (kFlashYellow.g - a.g) * k,
                                              a.b + (kFlashYellow.b - a.b) * k, a.a + (kFlashYellow.a - a.a) * k});
        }
        co_await vq::NextFrame();
    }
    for (auto& s : strips)
        if (s.renderer) s.renderer->material()->SetColor(s.remembered);
}

void LaneHighlighter::SetVisualStyle(LaneVisualStyle style) {
    switch (style) {
        case LaneVisualStyle::Subtle:
            laneColor = {1, 1, 1, 0.2f};
            centerLaneColor = {0, 1, 1, 0.3f};
            pulseIntensity = 0.1f;
            break;
        case LaneVisualStyle::Bright:
            laneColor = {1, 1, 1, 0.5f};
            centerLaneColor = {0, 1, 1, 0.7f};
            pulseIntensity = 0.3f;
            break;
        case LaneVisualStyle::Neon:
            laneColor = {1, 0, 1, 0.6f};
            centerLaneColor = {0, 1, 1, 0.8f};
            pulseIntensity = 0.4f;
            break;
    }
    // Colours are put into the material copies when a strip is built, and Update refreshes only
    // the alpha, so a new hue needs a rebuild.
    CreateLaneVisuals();
}
