/*
 * Implements materials as a map of named, typed values seeded from a fixed table of shader
 * descriptions. A shader name resolves to a table entry, whose defaults fill the properties the
 * material lacks. Setters go through `Slot`, which adds a missing property, and getters through
 * `Find`, which never does; both remember map nodes to skip repeated lookups. Changes to values,
 * keywords or shader bump the version. The blend and depth accessors turn raw property numbers
 * into render state, and two free functions build a procedural sky and evaluate its gradient.
 */
#include "platform/render/Material.h"

#include <atomic>
#include <cmath>
#include <fmt/format.h>

#include "platform/core/Log.h"

namespace vq {

namespace {
// Atomic, so materials created on different threads still get distinct ids.
std::atomic<std::uint64_t> g_nextMaterialId{1};

// Opaque state: source One, destination Zero, depth writes on. The literal types matter, since `1`
// is stored as an int and `0.5f` as a float.
std::map<std::string, MaterialValue, std::less<>> BlendDefaults() {
    return {{"_Mode", 0.0f}, {"_SrcBlend", 1}, {"_DstBlend", 0}, {"_ZWrite", 1}, {"_Cutoff", 0.5f}};
}

// Built once on first use and not modified afterwards, so the `ShaderInfo` pointers that materials
// keep stay valid.
const std::map<std::string, ShaderInfo>& Shaders() {
    static const std::map<std::string, ShaderInfo> shaders = [] {
        std::map<std::string, ShaderInfo> s;
        ShaderInfo standard{"Standard", BlendDefaults(), RenderQueue::Geometry, true, false};
        standard.defaults.insert({{"_Color", Color::White()},
                                  {"_MainTex", TextureSlot{}},
                                  {"_Metallic", 0.0f},
                                  {"_Glossiness", 0.5f},
                                  {"_EmissionColor", Color::Black()},
                                  {"_EmissionIntensity", 1.0f}});
        s.emplace(standard.name, standard);
        ShaderInfo unlit{"Unlit/Color", BlendDefaults(), RenderQueue::Geometry, false, false};
        unlit.defaults.insert({{"_Color", Color::White()}, {"_MainTex", TextureSlot{}}});
        s.emplace(unlit.name, unlit);
        ShaderInfo particles{"Particles/Standard Unlit", BlendDefaults(), RenderQueue::Transparent, false, false};
        // Assigned through `[]` because these keys already exist from `BlendDefaults`; `insert`
        // would leave the old values in place. SrcAlpha with One adds the alpha-weighted colour to
        // what is already drawn.
        particles.defaults["_SrcBlend"] = static_cast<int>(BlendFactor::SrcAlpha);
        particles.defaults["_DstBlend"] = static_cast<int>(BlendFactor::One);
        particles.defaults["_ZWrite"] = 0;
        particles.defaults.insert({{"_Color", Color::White()}, {"_MainTex", TextureSlot{}}});
        s.emplace(particles.name, particles);
        // Declares no blend or depth properties, so `srcBlend`, `dstBlend` and `zWrite` take their
        // missing-property branch unless a material sets them itself.
        ShaderInfo sky{"Skybox/Procedural", {}, RenderQueue::Background, false, true};
        sky.defaults = {{"_TopColor", Color(0.05f, 0.08f, 0.25f)},
                        {"_HorizonColor", Color(0.35f, 0.30f, 0.55f)},
                        {"_BottomColor", Color(0.02f, 0.02f, 0.06f)},
                        {"_NebulaColor1", Color(0.6f, 0.2f, 0.7f)},
                        {"_NebulaColor2", Color(0.1f, 0.5f, 0.8f)},
                        {"_NebulaStrength", 0.5f},
                        {"_StarDensity", 0.5f},
                        {"_StarBrightness", 1.0f},
                        {"_StarSeed", 0.0f},
                        {"_Exposure", 1.0f},
                        {"_Tint", Color::White()}};
        s.emplace(sky.name, sky);
        return s;
    }();
    return shaders;
}

// The cases follow the order of the alternatives in `MaterialValue`; reordering the variant means
// reordering these.
const char* TypeName(const MaterialValue& v) {
    switch (v.index()) {
        case 0: return "float";
        case 1: return "int";
        case 2: return "colour";
        case 3: return "vector";
        default: return "texture";
    }
}
}  // namespace

const ShaderInfo* Material::FindShader(const std::string& name) {
    auto& s = Shaders();
    auto it = s.find(name);
    return it == s.end() ? nullptr : &it->second;
}

Material::Material(const std::string& shaderName) : id_(g_nextMaterialId++) { SetShader(shaderName); }

// The copy has its own id and a version starting at 1. The remembered nodes are left out on
// purpose and start null, because the source's pointers lead into the source's map. Textures are
// shared, not duplicated.
Material::Material(const Material& o)
    : name(o.name), shader_(o.shader_), info_(o.info_), values_(o.values_), keywords_(o.keywords_),
      renderQueue_(o.renderQueue_), id_(g_nextMaterialId++) {}

// Unlike the copy constructor, this keeps the id and bumps the version, so whoever compares
// versions sees the same material with new content.
Material& Material::operator=(const Material& o) {
    if (this != &o) {
        name = o.name;
        shader_ = o.shader_;
        info_ = o.info_;
        values_ = o.values_;
        // Replacing the map can free or reuse its nodes, so a remembered pointer could dangle or
        // lead to another property's value.
        colorNode_ = mainTexNode_ = lastNode_ = nullptr;
        keywords_ = o.keywords_;
        renderQueue_ = o.renderQueue_;
        Touch();
    }
    return *this;
}

MaterialPtr Material::Create(const std::string& shaderName) { return std::make_shared<Material>(shaderName); }
MaterialPtr Material::Copy(const Material& other) { return std::make_shared<Material>(other); }

MaterialPtr Material::Standard() {
    auto m = Create("Standard");
    m->name = "Standard";
    return m;
}

// One instance shared by all callers: an edit to it shows wherever it is used. `Standard()` gives
// a fresh one instead.
MaterialPtr Material::DefaultMaterial() {
    static MaterialPtr def = [] {
        auto m = Create("Standard");
        m->name = "Default-Material";
        return m;
    }();
    return def;
}

// Values already present survive a shader change, even those that were only the old shader's
// defaults. Going from Standard to the particle shader therefore keeps `_SrcBlend` 1 and
// `_DstBlend` 0, not the additive pair.
void Material::SetShader(const std::string& shaderName) {
    shader_ = shaderName;
    info_ = FindShader(shaderName);
    if (!info_) {
        Log::WarnOnce("render.shader." + shaderName,
                      fmt::format("Shader '{}' is not known to the renderer; drawing it as Standard", shaderName));
        // "Standard" is in the table, so `info_` is non-null from construction on; `shaderInfo()`
        // dereferences it unchecked.
        info_ = FindShader("Standard");
    }
    // Declared properties that the material does not have yet take the shader's defaults.
    for (const auto& [k, v] : info_->defaults) values_.try_emplace(k, v);
    Touch();
}

const ShaderInfo& Material::shaderInfo() const { return *info_; }

bool Material::HasProperty(std::string_view prop) const { return values_.find(prop) != values_.end(); }

// Returns null for a missing property and does not remember the miss. Though const, it writes the
// mutable remembered nodes, so concurrent reads of one material need outside locking.
const MaterialValue* Material::Find(std::string_view prop) const {
    MaterialValue** hot = HotNode(prop);
    if (hot && *hot) return *hot;
    auto it = values_.find(prop);
    if (it == values_.end()) return nullptr;
    // The map itself is not const (only this view of it): the node may be written through later.
    auto* node = const_cast<MaterialValue*>(&it->second);
    // A non-null `hot` here means `_Color` or `_MainTex` with no node remembered yet; other names
    // share the single last-used entry.
    if (hot) *hot = node;
    else RememberLast(prop, node);
    return node;
}

// The returned reference stays valid when further properties are added, since map insertion does
// not move nodes. Callers write the value first and then call `Touch`.
MaterialValue& Material::Slot(const std::string& prop) {
    MaterialValue** hot = HotNode(prop);
    if (hot && *hot) return **hot;
    MaterialValue& v = values_[prop];
    if (hot) *hot = &v;
    else RememberLast(prop, &v);
    return v;
}

// Setters replace the value whatever its previous type; getters convert between float and int
// (materials authored with either still read sensibly) and warn once on a type that does not fit.
void Material::SetFloat(const std::string& p, float v) {
    Slot(p) = v;
    Touch();
}
void Material::SetInt(const std::string& p, int v) {
    Slot(p) = v;
    Touch();
}
void Material::SetColor(const std::string& p, const Color& c) {
    Slot(p) = c;
    Touch();
}
void Material::SetVector(const std::string& p, const Vector4& v) {
    Slot(p) = v;
    Touch();
}
// An existing texture slot keeps its offset and scale when only the texture is swapped.
void Material::SetTexture(const std::string& p, TexturePtr t) {
    MaterialValue& v = Slot(p);
    if (auto* slot = std::get_if<TextureSlot>(&v))
        slot->texture = std::move(t);
    else
        v = TextureSlot{std::move(t), {0, 0}, {1, 1}};
    Touch();
}
void Material::SetTextureOffset(const std::string& p, Vector2 offset) {
    MaterialValue& v = Slot(p);
    // A newly added property holds a float, on which `std::get` would throw. Converting it first
    // lets the offset be set before any texture is.
    if (!std::holds_alternative<TextureSlot>(v)) v = TextureSlot{};
    std::get<TextureSlot>(v).offset = offset;
    Touch();
}
void Material::SetColor(const Color& c) {
    if (colorNode_) {
        *colorNode_ = c;
        Touch();
        return;
    }
    // Reached until a lookup has remembered the node; `Slot` does so here, and later calls take
    // the short path above.
    static const std::string kName("_Color");
    SetColor(kName, c);
}
void Material::SetMainTextureOffset(Vector2 o) {
    if (!mainTexNode_) {
        static const std::string kName("_MainTex");
        SetTextureOffset(kName, o);
        return;
    }
    MaterialValue& v = *mainTexNode_;
    if (!std::holds_alternative<TextureSlot>(v)) v = TextureSlot{};
    std::get<TextureSlot>(v).offset = o;
    Touch();
}
void Material::SetTextureScale(const std::string& p, Vector2 scale) {
    MaterialValue& v = Slot(p);
    if (!std::holds_alternative<TextureSlot>(v)) v = TextureSlot{};
    std::get<TextureSlot>(v).scale = scale;
    Touch();
}

namespace {
// The key is shader plus property, so many materials sharing a mistake give one warning, naming
// the first of them.
void WarnType(const Material& m, std::string_view p, const char* want, const MaterialValue& got) {
    Log::WarnOnce(fmt::format("render.prop.{}.{}", m.shaderName(), p),
                  fmt::format("Material '{}': property '{}' is a {}, read as {}", m.name, p, TypeName(got), want));
}
}  // namespace

float Material::GetFloat(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (!v) return 0.0f;
    if (auto f = std::get_if<float>(v)) return *f;
    if (auto i = std::get_if<int>(v)) return static_cast<float>(*i);
    WarnType(*this, p, "float", *v);
    return 0.0f;
}
int Material::GetInt(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (!v) return 0;
    if (auto i = std::get_if<int>(v)) return *i;
    // Truncates towards zero: 2.9 reads as 2.
    if (auto f = std::get_if<float>(v)) return static_cast<int>(*f);
    WarnType(*this, p, "int", *v);
    return 0;
}
// Colours and vectors read as each other, component by component. A missing property gives black
// without a warning.
Color Material::GetColor(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (!v) return Color::Black();
    if (auto c = std::get_if<Color>(v)) return *c;
    if (auto q = std::get_if<Vector4>(v)) return {q->x, q->y, q->z, q->w};
    WarnType(*this, p, "colour", *v);
    return Color::Black();
}
Vector4 Material::GetVector(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (!v) return Vector4(0);
    if (auto q = std::get_if<Vector4>(v)) return *q;
    if (auto c = std::get_if<Color>(v)) return c->ToVec4();
    WarnType(*this, p, "vector", *v);
    return Vector4(0);
}
// Null can mean a missing property, one of another type, or a slot with no texture; none of these
// warns.
TexturePtr Material::GetTexture(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (auto t = v ? std::get_if<TextureSlot>(v) : nullptr) return t->texture;
    return nullptr;
}
Vector2 Material::GetTextureOffset(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (auto t = v ? std::get_if<TextureSlot>(v) : nullptr) return t->offset;
    return {0, 0};
}
Vector2 Material::GetTextureScale(std::string_view p) const {
    const MaterialValue* v = Find(p);
    if (auto t = v ? std::get_if<TextureSlot>(v) : nullptr) return t->scale;
    return {1, 1};
}

void Material::SetAlphaBlended() {
    SetFloat("_Mode", 3.0f);
    // Source One fits colours already multiplied by alpha. White at alpha 0.25 is stored as 0.25;
    // over 0.8 it gives 0.25 + 0.8 × 0.75 = 0.85.
    SetInt("_SrcBlend", static_cast<int>(BlendFactor::One));
    SetInt("_DstBlend", static_cast<int>(BlendFactor::OneMinusSrcAlpha));
    SetInt("_ZWrite", 0);
    DisableKeyword("_ALPHATEST_ON");
    EnableKeyword("_ALPHABLEND_ON");
    // This queue makes `transparent()` true. It is an override, so a later `SetShader` does not
    // reset it.
    SetRenderQueue(RenderQueue::Transparent);
}

void Material::EnableKeyword(const std::string& k) {
    // Enabling a keyword that is already on leaves the version alone.
    if (keywords_.insert(k).second) Touch();
}
void Material::DisableKeyword(const std::string& k) {
    if (keywords_.erase(k)) Touch();
}
bool Material::IsKeywordEnabled(std::string_view k) const { return keywords_.find(k) != keywords_.end(); }

namespace {
BlendFactor ToFactor(int v, BlendFactor fallback, const Material& m, const char* prop) {
    // Checked before the cast so that only declared enumerators come out; 11 or -1 warns and gives
    // the fallback.
    if (v >= 0 && v <= 10) return static_cast<BlendFactor>(v);
    Log::WarnOnce(fmt::format("render.blend.{}.{}", m.name, prop),
                  fmt::format("Material '{}': {} = {} is not a blend factor (0..10)", m.name, prop, v));
    return fallback;
}
}  // namespace

// A missing property means ordinary alpha blending (SrcAlpha, OneMinusSrcAlpha), while an
// out-of-range number falls back to the opaque pair (One, Zero).
BlendFactor Material::srcBlend() const {
    return HasProperty("_SrcBlend") ? ToFactor(GetInt("_SrcBlend"), BlendFactor::One, *this, "_SrcBlend")
                                    : BlendFactor::SrcAlpha;
}
BlendFactor Material::dstBlend() const {
    return HasProperty("_DstBlend") ? ToFactor(GetInt("_DstBlend"), BlendFactor::Zero, *this, "_DstBlend")
                                    : BlendFactor::OneMinusSrcAlpha;
}
// Without the property the queue decides: below 3000 writes depth, from 3000 up does not.
bool Material::zWrite() const { return HasProperty("_ZWrite") ? GetInt("_ZWrite") != 0 : !transparent(); }

// Properties not passed in, such as `_NebulaStrength` and `_Exposure`, keep the shader's defaults.
MaterialPtr CreateProceduralSky(const Color& top, const Color& horizon, const Color& bottom, const Color& nebula1,
                                const Color& nebula2, float starDensity, float seed) {
    auto m = Material::Create("Skybox/Procedural");
    m->name = "Procedural Sky";
    m->SetColor("_TopColor", top);
    m->SetColor("_HorizonColor", horizon);
    m->SetColor("_BottomColor", bottom);
    m->SetColor("_NebulaColor1", nebula1);
    m->SetColor("_NebulaColor2", nebula2);
    m->SetFloat("_StarDensity", starDensity);
    m->SetFloat("_StarSeed", seed);
    return m;
}

// Blends by height only; stars and nebula are not included.
Color EvaluateSkyGradient(const Material& sky, const Vector3& direction) {
    float len = glm::length(direction);
    // The sine of the elevation, from -1 straight down to 1 straight up. A zero vector counts as
    // the horizon instead of dividing by zero. For example, 0.25 has root 0.5, halfway to the top
    // colour.
    float h = len > 0 ? direction.y / len : 0.0f;
    Color horizon = sky.GetColor("_HorizonColor");
    // The square root keeps the horizon band narrow and the zenith colour dominant, as night skies look.
    if (h >= 0) return Color::Lerp(horizon, sky.GetColor("_TopColor"), std::sqrt(h));
    // Negated because `h` is below zero here and its root would be NaN; -0.49 gives 0.7 of the way
    // to the bottom colour.
    return Color::Lerp(horizon, sky.GetColor("_BottomColor"), std::sqrt(-h));
}

}  // namespace vq
