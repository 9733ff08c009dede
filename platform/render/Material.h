#pragma once
// Materials: a shader name, named properties (float, int, colour, vector, texture), keywords and a
// render queue. A shader is known by its name and declares its properties with default values; a
// material starts with those, so `HasProperty` answers for the shader's properties even before any
// was set. Properties set that the shader does not declare are kept too (they are simply unused).
//
// Known shaders:
//   "Standard"            lit: _Color, _MainTex (+ offset/scale), _Metallic, _Glossiness,
//                         _EmissionColor (with keyword _EMISSION), _EmissionIntensity, _Mode,
//                         _SrcBlend, _DstBlend, _ZWrite, _Cutoff; keywords _ALPHABLEND_ON,
//                         _ALPHATEST_ON, _ALPHAPREMULTIPLY_ON, _EMISSION
//   "Unlit/Color"         _Color (and the blend properties) without lighting
//   "Particles/Standard Unlit"  _Color, _MainTex; additive unless _SrcBlend/_DstBlend say otherwise
//   "Skybox/Procedural"   a gradient sky with stars and nebula: _TopColor, _HorizonColor,
//                         _BottomColor, _NebulaColor1, _NebulaColor2, _NebulaStrength,
//                         _StarDensity, _StarBrightness, _StarSeed, _Exposure, _Tint
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/MathTypes.h"
#include "platform/render/Texture.h"

namespace vq {

// Blend factors, numbered as the "_SrcBlend"/"_DstBlend" integers of the game's materials use them.
enum class BlendFactor : int {
    Zero = 0,
    One = 1,
    DstColor = 2,
    SrcColor = 3,
    OneMinusDstColor = 4,
    SrcAlpha = 5,
    OneMinusSrcColor = 6,
    DstAlpha = 7,
    OneMinusDstAlpha = 8,
    SrcAlphaSaturate = 9,
    OneMinusSrcAlpha = 10,
};

namespace RenderQueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
inline constexpr int Transparent = 3000;  // and above: blended, sorted back to front
inline constexpr int Overlay = 4000;
}  // namespace RenderQueue

struct TextureSlot {
    TexturePtr texture;
    Vector2 offset{0, 0};
    Vector2 scale{1, 1};
};

using MaterialValue = std::variant<float, int, Color, Vector4, TextureSlot>;

struct ShaderInfo {
    std::string name;
    std::map<std::string, MaterialValue, std::less<>> defaults;
    int renderQueue = RenderQueue::Geometry;
    bool lit = false;
    bool sky = false;
};

class Material {
public:
    // An unknown shader name warns once and behaves as "Standard" (its name is kept).
    explicit Material(const std::string& shaderName = "Standard");
    // A copy (the game's "new material from that one"): same shader, values, keywords and queue.
    Material(const Material& other);
    Material& operator=(const Material& other);

    static std::shared_ptr<Material> Create(const std::string& shaderName = "Standard");
    static std::shared_ptr<Material> Copy(const Material& other);
    // A fresh opaque Standard material, white.
    static std::shared_ptr<Material> Standard();
    // The material primitives get by default; its name contains "Default" as the game expects.
    static std::shared_ptr<Material> DefaultMaterial();

    std::string name;

    const std::string& shaderName() const { return shader_; }
    void SetShader(const std::string& shaderName);
    bool HasProperty(std::string_view prop) const;

    void SetFloat(const std::string& prop, float v);
    float GetFloat(std::string_view prop) const;
    void SetInt(const std::string& prop, int v);
    int GetInt(std::string_view prop) const;
    void SetColor(const std::string& prop, const Color& c);
    Color GetColor(std::string_view prop) const;
    void SetVector(const std::string& prop, const Vector4& v);
    Vector4 GetVector(std::string_view prop) const;
    void SetTexture(const std::string& prop, TexturePtr t);
    TexturePtr GetTexture(std::string_view prop) const;
    void SetTextureOffset(const std::string& prop, Vector2 offset);
    Vector2 GetTextureOffset(std::string_view prop) const;
    void SetTextureScale(const std::string& prop, Vector2 scale);
    Vector2 GetTextureScale(std::string_view prop) const;

    // Shorthands for "_Color" and "_MainTex".
    Color color() const { return GetColor("_Color"); }
    // (The setters write through the remembered node when there is one, without a name made for them.)
    void SetColor(const Color& c);
    TexturePtr mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(TexturePtr t) { SetTexture("_MainTex", std::move(t)); }
    Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
    void SetMainTextureOffset(Vector2 o);
    Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
    void SetMainTextureScale(Vector2 s) { SetTextureScale("_MainTex", s); }

    void EnableKeyword(const std::string& k);
    void DisableKeyword(const std::string& k);
    bool IsKeywordEnabled(std::string_view k) const;
    const std::set<std::string, std::less<>>& keywords() const { return keywords_; }

    // Switches the Standard shader to premultiplied alpha blending, the way the game's translucent
    // visuals are set up: _Mode 3, _SrcBlend One, _DstBlend OneMinusSrcAlpha, no depth writes,
    // _ALPHABLEND_ON (not _ALPHATEST_ON), the transparent queue.
    void SetAlphaBlended();

    // -1 means "the shader's queue".
    int renderQueue() const { return renderQueue_ >= 0 ? renderQueue_ : shaderInfo().renderQueue; }
    void SetRenderQueue(int q) { renderQueue_ = q; }

    // What the renderers read.
    const ShaderInfo& shaderInfo() const;
    bool transparent() const { return renderQueue() >= RenderQueue::Transparent; }
    BlendFactor srcBlend() const;
    BlendFactor dstBlend() const;
    bool zWrite() const;
    const std::map<std::string, MaterialValue, std::less<>>& values() const { return values_; }

    std::uint64_t id() const { return id_; }
    // Bumped by every change: renderers and the sky cache compare it.
    std::uint32_t version() const { return version_; }

    static const ShaderInfo* FindShader(const std::string& name);

private:
    const MaterialValue* Find(std::string_view prop) const;
    // The value of `prop`, added (as a float 0, which the caller overwrites) when missing.
    MaterialValue& Slot(const std::string& prop);
    // "_Color" and "_MainTex" are set and read every frame by animated materials, and so is often
    // one other property (a glow's intensity): their map nodes are remembered (a node stays put
    // until an assignment replaces the whole map).
    MaterialValue** HotNode(std::string_view prop) const {
        if (prop.size() == 6 && prop == "_Color") return &colorNode_;
        if (prop.size() == 8 && prop == "_MainTex") return &mainTexNode_;
        if (lastNode_ && prop == lastName_) return &lastNode_;
        return nullptr;
    }
    void RememberLast(std::string_view prop, MaterialValue* node) const {
        lastName_.assign(prop);
        lastNode_ = node;
    }
    void Touch() { ++version_; }

    std::string shader_;
    const ShaderInfo* info_ = nullptr;
    std::map<std::string, MaterialValue, std::less<>> values_;
    mutable MaterialValue* colorNode_ = nullptr;
    mutable MaterialValue* mainTexNode_ = nullptr;
    mutable MaterialValue* lastNode_ = nullptr;
    mutable std::string lastName_;
    std::set<std::string, std::less<>> keywords_;
    int renderQueue_ = -1;
    std::uint64_t id_;
    std::uint32_t version_ = 1;
};

using MaterialPtr = std::shared_ptr<Material>;

// A ready-made procedural sky. `seed` moves the stars and the nebula.
MaterialPtr CreateProceduralSky(const Color& top, const Color& horizon, const Color& bottom, const Color& nebula1,
                                const Color& nebula2, float starDensity = 0.5f, float seed = 0.0f);
// The sky's colour seen along `direction` (world space), before exposure and tint; the GL shader
// computes the same function, so tests and tools can predict pixels without a GPU.
Color EvaluateSkyGradient(const Material& sky, const Vector3& direction);

}  // namespace vq
