/*
 * Supplies the GLSL text for drawing the scene and picks the cheaper way to compute a highlight
 * where one exists. The vertex stage is one fixed text; the fragment stage is one body whose #if
 * blocks are switched by the defines that SceneFragmentSource writes in front of it.
 * SpecularSquarings gives the number meant for SceneVariant::squarings, which turns the
 * highlight's pow into a short loop of multiplications. The names and types of the varyings have
 * to agree between both texts, since they are linked into one program.
 */
#include "platform/backend/sdl/SceneShader.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vq {

// Returns a string literal, so the pointer stays valid for the whole run. The model and normal
// matrices arrive as vertex attributes, one column each, in locations 4 to 10. Normals leave here
// unnormalised and the fragment shader normalises them. uMainST scales by xy and then shifts by
// zw: (2, 2, 0.5, 0) takes the UV (0.25, 0.25) to (1, 0.5). All varyings are written for every
// variant; a fragment shader may leave out those it does not read.
const char* SceneVertexSource() {
    return R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
layout(location = 8) in vec3 aNormal0;
layout(location = 9) in vec3 aNormal1;
layout(location = 10) in vec3 aNormal2;
uniform mat4 uViewProj;
uniform vec4 uMainST;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUV;
out vec4 vColor;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 wp = model * vec4(aPos, 1.0);
    vWorldPos = wp.xyz;
    // The inverse transpose (computed per object on the CPU) keeps normals right under non-uniform
    // scale: flattened cubes, lane strips.
    vNormal = mat3(aNormal0, aNormal1, aNormal2) * aNormal;
    vUV = aUV * uMainST.xy + uMainST.zw;
    vColor = aColor;
    gl_Position = uViewProj * wp;
}
)";
}

namespace {

// What is the same for every pixel of a draw (the exponent, its normalisation, the surround's
// weight) comes in computed once on the CPU (uShade); a software GL would otherwise work it out
// per pixel.
const char* kSceneFragmentBody = R"(
in vec3 vWorldPos;
in vec4 vColor;
#if LIT
in vec3 vNormal;
#endif
#if TEXTURED
in vec2 vUV;
uniform sampler2D uMainTex;
#endif
layout(location = 0) out vec4 fragColor;
uniform vec4 uColor;
uniform float uPremultiply;  // 1: colour × alpha, 0: colour as it is
#if ALPHA_TEST
uniform float uCutoff;
#endif
#if LIT || FOG > 0
uniform vec3 uCamPos;
#endif
#if LIT
uniform float uMetallic;
uniform float uGloss;
uniform vec3 uShade;         // shininess 2^(10 g + 1), its normalisation (n + 8) / 8π, 0.35 + 0.65 g
uniform vec3 uEmission;
uniform vec3 uAmbient;
uniform vec3 uDirDir;
uniform vec3 uDirColor;
#if POINT_LIGHTS > 0
uniform vec4 uPointPos[POINT_LIGHTS];    // position, range
uniform vec4 uPointColor[POINT_LIGHTS];
#endif
#endif
#if FOG > 0
uniform vec4 uFog;           // density, start, end, 1 / max(end - start, 1e-4)
uniform vec3 uFogColor;
#endif

#if LIT
// Blinn-Phong with energy normalisation: diffuse and highlight of one light from direction l.
vec3 shadeLight(vec3 n, vec3 v, vec3 l, vec3 diffuse, vec3 reflectance) {
    float ndl = max(dot(n, l), 0.0);
    vec3 h = normalize(l + v);
#if SQUARINGS > 0
    float s = max(dot(n, h), 0.0);
    for (int i = 0; i < SQUARINGS; ++i) s *= s;
    s *= uShade.y * ndl;
#else
    float s = pow(max(dot(n, h), 0.0), uShade.x) * uShade.y * ndl;
#endif
    return diffuse * ndl + reflectance * s;
}
#if POINT_LIGHTS > 0
// Smoothly to zero at the range: lights of a draw that do not reach a pixel add exactly nothing.
float attenuation(float d, float range) {
    float x = clamp(d / range, 0.0, 1.0);
    float f = 1.0 - x * x;
    return f * f / (1.0 + 4.0 * x * x);
}
#endif
#endif

void main() {
    vec4 albedo = uColor * vColor;
#if TEXTURED
    albedo *= texture(uMainTex, vUV);
#endif
#if ALPHA_TEST
    if (albedo.a < uCutoff) discard;
#endif
#if LIT || FOG > 0
    vec3 toCam = uCamPos - vWorldPos;
    float camDist = length(toCam);
#endif
    vec3 c = albedo.rgb;
#if LIT
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = toCam / max(camDist, 1e-6);
    vec3 diffuse = albedo.rgb * (1.0 - uMetallic);
    vec3 reflectance = mix(vec3(0.04), albedo.rgb, uMetallic);
    // Ambient: brighter from above than from below; metals reflect a sky-coloured surround,
    // and every surface gains a little of it at grazing angles (Schlick's Fresnel).
    float hemi = 0.75 + 0.25 * n.y;
    vec3 r = reflect(-v, n);
    vec3 env = mix(uAmbient * 0.5, uAmbient * 1.8 + vec3(0.04), clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    float g = 1.0 - max(dot(n, v), 0.0);
    float g2 = g * g;
    float fres = g2 * g2 * g;
    vec3 f = reflectance + (vec3(1.0) - reflectance) * fres * uGloss;
    vec3 acc = uAmbient * hemi * diffuse + env * f * uShade.z;
    acc += uDirColor * shadeLight(n, v, -uDirDir, diffuse, reflectance);
#if POINT_LIGHTS > 0
    for (int i = 0; i < POINT_LIGHTS; ++i) {
        vec3 toL = uPointPos[i].xyz - vWorldPos;
        float d = length(toL);
        vec3 l = toL / max(d, 1e-4);
        acc += uPointColor[i].rgb * attenuation(d, uPointPos[i].w) * shadeLight(n, v, l, diffuse, reflectance);
    }
#endif
    c = acc + uEmission;
#endif
#if FOG == 1
    c = mix(uFogColor, c, clamp((uFog.z - camDist) * uFog.w, 0.0, 1.0));
#elif FOG == 2
    c = mix(uFogColor, c, exp(-uFog.x * camDist));
#elif FOG == 3
    float fd = uFog.x * camDist;
    c = mix(uFogColor, c, exp(-fd * fd));
#endif
    float a = albedo.a;
    c *= mix(1.0, a, uPremultiply);
    fragColor = vec4(c, a);
}
)";

}  // namespace

// Writes the variant's choices as defines, which must stand before the body because its #if lines
// test them. An unlit variant gets 0 for lights and squarings whatever its fields say. The body
// goes in as an argument and not as part of the format string, so fmt does not take the GLSL
// braces for placeholders.
std::string SceneFragmentSource(const SceneVariant& v) {
    return fmt::format(
        "#define LIT {}\n#define POINT_LIGHTS {}\n#define FOG {}\n#define TEXTURED {}\n#define ALPHA_TEST {}\n"
        "#define SQUARINGS {}\n{}",
        v.lit ? 1 : 0, v.lit ? v.pointLights : 0, v.fog, v.textured ? 1 : 0, v.alphaTest ? 1 : 0, v.lit ? v.squarings : 0,
        kSceneFragmentBody);
}

// Squaring a value k times raises it to 2^k, so an exponent of 2^(10 g + 1) needs exactly 10 g + 1
// squarings when that is whole. Glossiness 0.5 gives 6, the exponent 64; 0.55 gives 6.5, so the
// answer is 0 and the shader uses pow. uShade must come from the same glossiness, since its
// normalisation is applied on both paths.
int SpecularSquarings(float gloss) {
    // The clamp keeps this between 1 and 11, so 0 is never a real count and is free to mean pow.
    const float e = std::clamp(gloss, 0.0f, 1.0f) * 10.0f + 1.0f;
    const float k = std::round(e);
    // The tolerance accepts products that miss a whole number by float rounding.
    return std::abs(e - k) < 1e-4f ? static_cast<int>(k) : 0;
}

}  // namespace vq
