/*
 * Runs the blast as one routine from start to finish. CreateImpactEffect makes the object and
 * starts ShockwaveEffect, which grows and fades a child sphere frame by frame, calls Push once
 * after the growth has ended, and then destroys its own object. The sphere's final size and the
 * reach of the push both come from shockwaveRadius, so changing it keeps the picture and the force
 * in step. A caller must not hold on to the returned pointer past the end of the effect.
 */
#include "game/powerups/ShieldImpactEffect.h"

#include <vector>

#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"

ShieldImpactEffect* ShieldImpactEffect::CreateImpactEffect(const vq::Vector3& position) {
    auto* obj = vq::SceneObject::Create("ShieldImpactEffect");
    obj->transform().SetPosition(position);
    auto* effect = obj->AddComponent<ShieldImpactEffect>();
    effect->StartRoutine(effect->ShockwaveEffect());
    return effect;
}

vq::Routine ShieldImpactEffect::ShockwaveEffect() {
    // The sphere hangs under the effect, so whatever removes the effect removes the sphere too.
    vq::SceneObject* s = vq::Primitives::Create(vq::PrimitiveType::Sphere);
    s->name = "ShockwaveSphere";
    s->transform().SetParent(&transform(), false);
    s->transform().SetLocalPosition({0, 0, 0});
    s->transform().SetLocalScale({1, 1, 1});
    // The blast works through the overlap query in Push; a collider left on the sphere would touch
    // things while it grows.
    SimplePowerupSystem::RemoveCollider(s);
    vq::Ref<vq::MeshRenderer> renderer(s->GetComponent<vq::MeshRenderer>());
    if (renderer)
        renderer->SetMaterial(SimplePowerupSystem::CreateTransparentMaterial(
            {shockwaveColor.r, shockwaveColor.g, shockwaveColor.b, 0.5f}));
    sphere = s;

    float elapsed = 0.0f;
    // Time is added before t is computed, and t is clamped, so the last pass lands exactly on full
    // size and zero alpha. A duration of zero skips the loop, and with it the division, and goes
    // straight to the push.
    while (elapsed < effectDuration) {
        elapsed += vq::Time::deltaTime;
        float t = vq::Mathf::Clamp(elapsed / effectDuration, 0.0f, 1.0f);
        // The scale ends at the diameter of the pushed area: with a radius of 10 it is 10.5 at t =
        // 0.5 and 20 at t = 1.
        if (sphere) sphere->transform().SetLocalScale(vq::Vector3(1.0f + (2.0f * shockwaveRadius - 1.0f) * t));
        if (renderer) {
            vq::Material* m = renderer->material();
            vq::Color c = m->color();
            c.a = 0.5f - 0.5f * t;
            m->SetColor(c);
        }
        co_await vq::NextFrame();
    }

    Push();
    if (sphere) vq::Destroy(sphere);
    vq::Destroy(gameObject());
}

void ShieldImpactEffect::Push() {
    const vq::Vector3 centre = transform().position();
    std::vector<vq::Collider*> hits = vq::Physics::OverlapSphere(centre, shockwaveRadius);
    for (vq::Collider* c : hits) {
        vq::SceneObject* o = c->gameObject();
        if (!o || !(o->CompareTag("Asteroid") || o->CompareTag("Obstacle"))) continue;
        auto* body = o->GetComponent<vq::Rigidbody>();
        if (!body) continue;
        // Loose hazards wait kinematic (still, and not shoved apart by a neighbour they touch);
        // the blast is what sets them loose.
        if (body->isKinematic()) body->SetIsKinematic(false);
        vq::Vector3 d = o->transform().position() - centre;
        float distance = glm::length(d);
        // A body exactly at the centre has no direction to be pushed in; the zero vector avoids
        // dividing by zero, and the body still gets its spin.
        vq::Vector3 direction = distance < 0.00001f ? vq::Vector3(0) : d / distance;
        // Beyond the radius (a collider reaching in from outside) the force turns toward the centre.
        float f = shockwaveForce * (1.0f - distance / shockwaveRadius);
        // The force falls off linearly with distance: by default a body 4 units away gets 500 * (1
        // - 0.4) = 300.
        body->AddForce(direction * f);
        body->AddTorque(vq::Random::insideUnitSphere() * f * 0.5f);
    }
}
