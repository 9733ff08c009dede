/*
 * Builds the ship models out of simple meshes and packs them, with price, text and speed bonus,
 * into the list the shop works from. The catalogue does not call the model builders itself: it
 * puts each one as a function pointer into an object template, and that template serves both as
 * the ship's prefab and as the subject of its icon. The builders in this namespace draw their
 * materials from one shared palette that is filled on first use. Icons are kept in a map that
 * outlives the call, so building the list again reuses the pictures while the records themselves
 * are made afresh.
 */
#include "game/scene/ShipCatalogue.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/Mathf.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ModelIcon.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/SceneBehaviours.h"
#include "game/scene/SceneKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector3;


// The initialisers run together when the struct is constructed, so the first model that needs one
// colour creates the materials of all four ships here.
struct ShipPalette {
    // Manta: violet skin, magenta glow.
    vq::MaterialPtr mantaSkin = Lit({0.42f, 0.26f, 0.66f}, 0.5f, 0.8f);
    vq::MaterialPtr mantaBelly = Lit({0.1f, 0.06f, 0.16f}, 0.7f, 0.6f);
    vq::MaterialPtr mantaGlow = Glow({1.0f, 0.3f, 0.85f}, {1.0f, 0.25f, 0.8f}, 2.4f);
    // Twin Comet: orange pods, hot engines.
    vq::MaterialPtr cometPod = Lit({0.95f, 0.45f, 0.1f}, 0.5f, 0.7f);
    vq::MaterialPtr cometFrame = Lit({0.2f, 0.2f, 0.23f}, 0.85f, 0.6f);
    vq::MaterialPtr cometFire = Glow({1.0f, 0.75f, 0.2f}, {1.0f, 0.6f, 0.1f}, 3.2f);
    vq::MaterialPtr cometCanopy = Transparent({1.0f, 0.8f, 0.4f, 0.55f}, {0.6f, 0.3f, 0.05f}, 1.0f);
    // Halo Runner: emerald core inside a spinning ring.
    vq::MaterialPtr haloCore = Lit({0.1f, 0.55f, 0.4f}, 0.7f, 0.9f);
    vq::MaterialPtr haloRing = Glow({0.3f, 1.0f, 0.6f}, {0.2f, 1.0f, 0.55f}, 2.2f);
    vq::MaterialPtr haloStrut = Lit({0.75f, 0.8f, 0.78f}, 0.8f, 0.7f);
    // Void Spear: black hull, red edges.
    vq::MaterialPtr spearHull = Lit({0.2f, 0.2f, 0.24f}, 0.9f, 0.9f);
    vq::MaterialPtr spearEdge = Glow({1.0f, 0.12f, 0.1f}, {1.0f, 0.08f, 0.05f}, 3.0f);
    vq::MaterialPtr spearFin = Lit({0.35f, 0.05f, 0.06f}, 0.8f, 0.6f);
};

// The palette is a function-local static: it is constructed on the first call, not during program
// start-up, and stays for the rest of the process. Callers get a reference to that one instance,
// so replacing a material in it affects the models built afterwards.
ShipPalette& SP() {
    static ShipPalette palette;
    return palette;
}

vq::SceneObject* EngineLight(vq::SceneObject* parent, Vector3 at, Color colour) {
    auto* o = vq::SceneObject::Create("EngineLight", parent);
    o->transform().SetLocalPosition(at);
    auto* l = o->AddComponent<vq::Light>(vq::LightType::Point);
    l->color = colour;
    l->intensity = 2.0f;
    l->range = 6.0f;
    return o;
}

// Every model: a root at the container's origin, its body lifted 0.6 and kept within the ship's
// trigger volume (about 1.6 wide, 2.6 long), nose along +z.

vq::SceneObject* Manta() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("Manta");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    Part(body, "Disc", Sphere(), p.mantaSkin, {.pos = {0, 0, 0}, .scale = {1.2f, 0.26f, 1.9f}});
    Part(body, "Belly", Sphere(), p.mantaBelly, {.pos = {0, -0.07f, -0.1f}, .scale = {0.9f, 0.2f, 1.6f}});
    // sx is the side. Multiplying an x offset by it gives the mirrored twin, so both halves are
    // kept in step by editing one set of numbers.
    for (float sx : {-1.0f, 1.0f}) {
        // Here the x scale takes the sign too (-1.25 or 1.25), because one wing mesh serves both
        // sides and has to be flipped. The spheres and boxes are symmetrical and need only their
        // position and angle mirrored.
        Part(body, "Wing", WingMesh(), p.mantaSkin, {.pos = {sx * 0.35f, 0, -0.1f}, .scale = {sx * 1.25f, 0.8f, 1.1f}});
        Box(body, "WingGlow", p.mantaGlow,
            {.pos = {sx * 0.95f, 0.04f, -0.55f}, .size = {0.55f, 0.03f, 0.07f}, .euler = {0, sx * -35.0f, 0}});
        Part(body, "Eye", Sphere(), p.mantaGlow, {.pos = {sx * 0.22f, 0.09f, 0.72f}, .scale = {0.12f, 0.06f, 0.16f}});
    }
    // The Halo Runner's nose uses the same spike mesh unturned, pointing forward; the half turn
    // about y makes this one point to the rear.
    Part(body, "Tail", SpikeMesh(), p.mantaBelly,
         {.pos = {0, 0, -1.0f}, .scale = {0.18f, 0.1f, 0.9f}, .euler = {0, 180, 0}});
    Part(body, "Thruster", Sphere(), p.mantaGlow, {.pos = {0, 0.02f, -0.95f}, .scale = {0.35f, 0.1f, 0.1f}});
    EngineLight(body, {0, 0.1f, -1.4f}, {1.0f, 0.3f, 0.85f, 1.0f});
    return root;
}

vq::SceneObject* TwinComet() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("TwinComet");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    for (float sx : {-1.0f, 1.0f}) {
        // The quarter turn about x lays the cylinder along z, so the y scale of 0.95 sets the
        // pod's length and the other two its thickness. The nose sphere below is centred at z =
        // 0.95 to cap the pod, so change the two together.
        Part(body, "Pod", Cylinder(), p.cometPod,
             {.pos = {sx * 0.55f, 0, 0}, .scale = {0.42f, 0.95f, 0.42f}, .euler = {90, 0, 0}});
        Part(body, "Nose", Sphere(), p.cometPod, {.pos = {sx * 0.55f, 0, 0.95f}, .scale = {0.42f, 0.42f, 0.5f}});
        Part(body, "Nozzle", Cylinder(), p.cometFrame,
             {.pos = {sx * 0.55f, 0, -1.0f}, .scale = {0.34f, 0.12f, 0.34f}, .euler = {90, 0, 0}});
        Part(body, "Fire", Sphere(), p.cometFire, {.pos = {sx * 0.55f, 0, -1.15f}, .scale = {0.3f, 0.3f, 0.16f}});
        // The outer side reaches x = 0.55 + 0.44 / 2 = 0.77, just inside the 0.8 that half the
        // trigger width allows.
        Box(body, "Stripe", p.cometFrame, {.pos = {sx * 0.55f, 0.0f, 0.45f}, .size = {0.44f, 0.44f, 0.08f}});
    }
    // Spans x from -0.5 to 0.5 and so nearly reaches the pod centres at 0.55; the ends sink into
    // the pods and leave no gap.
    Box(body, "Bridge", p.cometFrame, {.pos = {0, 0, 0.1f}, .size = {1.0f, 0.12f, 0.7f}});
    Part(body, "Cockpit", Sphere(), p.cometCanopy, {.pos = {0, 0.12f, 0.25f}, .scale = {0.42f, 0.3f, 0.6f}});
    Box(body, "Fin", p.cometFrame, {.pos = {0, 0.3f, -0.45f}, .size = {0.06f, 0.45f, 0.5f}});
    EngineLight(body, {0, 0.1f, -1.5f}, {1.0f, 0.65f, 0.2f, 1.0f});
    return root;
}

vq::SceneObject* HaloRunner() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("HaloRunner");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.65f, 0});
    Part(body, "Core", Sphere(), p.haloCore, {.pos = {0, 0, 0.1f}, .scale = {0.7f, 0.55f, 1.3f}});
    Part(body, "Nose", SpikeMesh(), p.haloStrut, {.pos = {0, 0, 0.75f}, .scale = {0.3f, 0.24f, 0.6f}});
    auto* ring = Part(body, "Ring", RingMesh(), p.haloRing, {.pos = {0, 0, -0.15f}, .scale = {1.5f, 1.5f, 1.5f}});
    // Only the ring carries the spin. The struts are children of the body, so they stand still
    // while the ring turns about the flight axis, once in 360 / 90 = 4 seconds.
    auto* spin = ring->AddComponent<Spin>();
    spin->axis = {0, 0, 1};
    spin->degreesPerSecond = 90.0f;
    for (float a : {0.0f, 90.0f, 180.0f, 270.0f}) {
        // The sine and cosine take radians, while the euler angle below stays in degrees. At 90
        // the strut's centre is (0, 0.5) and the box is rolled upright, so its long side lies
        // along the radius and covers 0.25 to 0.75 from the centre.
        float r = vq::Mathf::Deg2Rad * a;
        Box(body, "Strut", p.haloStrut,
            {.pos = {std::cos(r) * 0.5f, std::sin(r) * 0.5f, -0.15f},
             .size = {0.5f, 0.06f, 0.06f},
             .euler = {0, 0, a}});
    }
    Part(body, "Exhaust", Sphere(), p.haloRing, {.pos = {0, 0, -0.6f}, .scale = {0.3f, 0.3f, 0.14f}});
    EngineLight(body, {0, 0, -1.2f}, {0.3f, 1.0f, 0.6f, 1.0f});
    return root;
}

vq::SceneObject* VoidSpear() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("VoidSpear");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    Part(body, "Lance", SpikeMesh(), p.spearHull, {.pos = {0, 0, 0.2f}, .scale = {0.45f, 0.35f, 2.2f}});
    Part(body, "Spine", SpikeMesh(), p.spearEdge, {.pos = {0, 0.12f, 0.2f}, .scale = {0.06f, 0.1f, 1.9f}});
    Part(body, "Aft", Cylinder(), p.spearHull,
         {.pos = {0, 0, -0.75f}, .scale = {0.5f, 0.35f, 0.5f}, .euler = {90, 0, 0}});
    for (float sx : {-1.0f, 1.0f}) {
        Box(body, "Blade", p.spearFin,
            {.pos = {sx * 0.55f, -0.02f, -0.55f}, .size = {0.8f, 0.04f, 0.6f}, .euler = {0, sx * 30.0f, sx * -8.0f}});
        Box(body, "BladeEdge", p.spearEdge,
            {.pos = {sx * 0.86f, -0.02f, -0.42f}, .size = {0.04f, 0.05f, 0.55f}, .euler = {0, sx * 30.0f, 0}});
        // The roll changes sign with the side, so the two fins lean as mirror images.
        Box(body, "Fin", p.spearFin,
            {.pos = {sx * 0.18f, 0.28f, -0.7f}, .size = {0.04f, 0.45f, 0.45f}, .euler = {0, 0, sx * -20.0f}});
    }
    Part(body, "Core", Sphere(), p.spearEdge, {.pos = {0, 0, -1.1f}, .scale = {0.3f, 0.3f, 0.15f}});
    EngineLight(body, {0, 0.1f, -1.5f}, {1.0f, 0.15f, 0.1f, 1.0f});
    return root;
}

}  // namespace

// Nothing is remembered here: each call makes a new request, which is why the catalogue stores the
// result. The Manta at size 160 is requested as "MantaIcon" at 320 pixels.
vq::TexturePtr ShipIcon(const vq::ObjectTemplate& model, int size) {
    // Seen from the front right and above; drawn twice as large as shown, so that the picture's
    // filtering smooths its edges.
    return vq::ModelIcon::Request(model.name + "Icon", size * 2, model, {28.0f, -145.0f, 0.0f});
}

std::vector<ShipData> ShipCatalogue() {
    struct Entry {
        const char* name;
        vq::SceneObject* (*build)();
        int price;
        float speedBonus;
        const char* description;
    };
    // The order of the rows is the order of the returned list. Names must be unique, since they
    // are also the keys of the icon map: a second ship of the same name would get the first one's
    // picture.
    static const Entry entries[] = {
        {"Arrow", BuildStarterShipModel, 0, 0.0f,
         "The scout every pilot starts in: light, honest and quick to answer the stick."},
        {"Manta", Manta, 500, 0.5f,
         "A flat flying wing that glides low over the track.\nA touch faster than the Arrow."},
        {"Twin Comet", TwinComet, 1500, 1.0f,
         "Two racing pods bolted to one bridge.\nTheir engines burn hot and fast."},
        {"Halo Runner", HaloRunner, 4000, 1.5f, "A core ship inside a spinning field ring,\nbuilt for long dark runs."},
        {"Void Spear", VoidSpear, 10000, 2.5f, "A black lance with red edges.\nThe fastest hull the yards have built."},
    };
    // Icons are drawn by the renderer when the shop first shows them; asked for once, shared by
    // every reload.
    static std::map<std::string, vq::TexturePtr> icons;
    std::vector<ShipData> ships;
    for (const Entry& e : entries) {
        ShipData d;
        d.shipName = e.name;
        d.shipModelPrefab = vq::ObjectTemplate{e.name, e.build};
        d.price = e.price;
        d.description = e.description;
        d.speedBonus = e.speedBonus;
        // Looking up a new name inserts an empty pointer, and the reference lets the next line
        // fill that slot in place. A slot that is still empty is asked for again on the next call.
        // The map has no lock, so calls must not overlap on different threads.
        auto& icon = icons[e.name];
        if (!icon) icon = ShipIcon(d.shipModelPrefab, 160);
        d.shipIcon = icon;
        // The record is moved from here and must not be read afterwards; the icon stays in the
        // map, which holds its own pointer.
        ships.push_back(std::move(d));
    }
    return ships;
}

}  // namespace scene
