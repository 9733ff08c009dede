/*
 * Holds a list of skies and fades from one to another, on request or when a difficultyUp event
 * arrives. The three transition methods only check the list and start BlendTextures, which picks
 * the target after its wait, dims copies of the two materials frame by frame and at the end
 * installs the listed material itself. currentSkyboxIndex changes at the end of a fade, so until
 * then it names the sky being left.
 */
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/run/RunEvents.h"

#include <algorithm>

#include "platform/core/Time.h"
#include "platform/render/RenderSettings.h"

void SkyboxTextureBlender::Awake() {
    // The first blender stays; a later one removes its own object before it can subscribe to the
    // event.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    vq::DontDestroyOnLoad(gameObject());
    // Every difficulty step moves the sky on to its next look.
    RunEvents::Get().difficultyUp.Subscribe(this, [this](const DifficultyUp&) { TransitionToNextSkybox(); });
}

void SkyboxTextureBlender::Start() {
    // Keeps a duplicate from setting the sky should its Start still run.
    if (Instance.Get() != this) return;
    if (skyboxMaterials.empty()) return;
    currentSkyboxIndex = std::clamp(currentSkyboxIndex, 0, static_cast<int>(skyboxMaterials.size()) - 1);
    vq::RenderSettings::skybox = skyboxMaterials[static_cast<std::size_t>(currentSkyboxIndex)];
}

void SkyboxTextureBlender::TransitionToNextSkybox() {
    if (skyboxMaterials.size() < 2) return;
    StartRoutine(BlendTextures(false, -1));
}

void SkyboxTextureBlender::TransitionToPreviousSkybox() {
    if (skyboxMaterials.size() < 2) return;
    StartRoutine(BlendTextures(true, -1));
}

void SkyboxTextureBlender::TransitionToSpecificSkybox(int targetIndex) {
    if (skyboxMaterials.size() < 2) return;
    // A negative index must be stopped here, because BlendTextures reads it as a request for the
    // neighbouring sky.
    if (targetIndex < 0 || targetIndex >= static_cast<int>(skyboxMaterials.size())) return;
    StartRoutine(BlendTextures(false, targetIndex));
}

SkyboxTextureBlender::BlendPoint SkyboxTextureBlender::BlendAt(float elapsed, float duration) {
    const float p = duration > 0 ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    // Eases the fade in and out; the source dims while s is up to 0.5, then the target brightens.
    // At p = 0.25, s is 0.156 and the source shows at 0.6875; at p = 0.75 the target shows at that
    // same factor.
    const float s = 3 * p * p - 2 * p * p * p;
    if (s <= 0.5f) return {1.0f - 2.0f * s, false};
    return {(s - 0.5f) * 2.0f, true};
}

namespace {
// Reads the values from the original each time, so the factors of successive frames do not
// multiply up in the copy.
void Dim(vq::Material& copy, const vq::Material& original, float f) {
    if (copy.HasProperty("_Exposure")) copy.SetFloat("_Exposure", f * original.GetFloat("_Exposure"));
    if (copy.HasProperty("_Tint")) {
        const vq::Color t = original.GetColor("_Tint");
        copy.SetColor("_Tint", {t.r * f, t.g * f, t.b * f, t.a * f});
    }
}
}  // namespace

vq::Routine SkyboxTextureBlender::BlendTextures(bool goBackward, int specificTargetIndex) {
    co_await vq::WaitSeconds(1.0f);
    const int n = static_cast<int>(skyboxMaterials.size());
    if (n < 2) co_return;  // the list was emptied during the wait
    currentSkyboxIndex = std::clamp(currentSkyboxIndex, 0, n - 1);
    int target = specificTargetIndex;
    // Adding n before the step back keeps the result from going negative: with 4 skies, back from
    // 0 gives (0 + 4 - 1) % 4 = 3.
    if (target < 0) target = goBackward ? (currentSkyboxIndex + n - 1) % n : (currentSkyboxIndex + 1) % n;
    // The list may have become shorter during the wait, so a requested index is checked again.
    if (target >= n) co_return;
    const vq::MaterialPtr source = skyboxMaterials[static_cast<std::size_t>(currentSkyboxIndex)];
    const vq::MaterialPtr goal = skyboxMaterials[static_cast<std::size_t>(target)];
    if (!source || !goal) co_return;
    // The fade works on copies, so the materials in the list keep their own exposure and tint.
    vq::MaterialPtr sourceCopy = vq::Material::Copy(*source);
    vq::MaterialPtr goalCopy = vq::Material::Copy(*goal);
    float elapsed = 0.0f;
    // With a duration of zero the loop is skipped and the sky changes at once after the wait.
    while (elapsed < transitionDuration) {
        const BlendPoint b = BlendAt(elapsed, transitionDuration);
        if (!b.showsTarget) {
            Dim(*sourceCopy, *source, b.factor);
            vq::RenderSettings::skybox = sourceCopy;
        } else {
            Dim(*goalCopy, *goal, b.factor);
            vq::RenderSettings::skybox = goalCopy;
        }
        elapsed += vq::Time::deltaTime;
        co_await vq::NextFrame();
    }
    currentSkyboxIndex = target;
    vq::RenderSettings::skybox = goal;
    sourceCopy.reset();
    goalCopy.reset();
}
