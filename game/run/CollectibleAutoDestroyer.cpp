/*
 * Removes its object when a collider belonging to the player enters the trigger.
 */
#include "game/run/CollectibleAutoDestroyer.h"

#include "game/run/EngineBridge.h"

void CollectibleAutoDestroyer::OnTriggerEnter(vq::Collider& other) {
    vq::SceneObject* o = bridge::ColliderObject(other);
    if (o && o->CompareTag("Player")) vq::Destroy(gameObject());
}
