/*
 * Turns a prepared RenderFrame and an optional 2D draw list into OpenGL calls, and reads finished
 * pictures back as pixels. Init must succeed first; it links the fixed programs and makes the
 * stream buffers, while scene shader variants, meshes and textures are created when a draw first
 * needs them and kept in maps inside Impl. Render then goes through target choice and clear,
 * instance upload, opaque batches, sky, blended batches, particles, overlay and resolve, in that
 * order. PassState remembers the GL state last set so that batches send only differences, and the
 * frame counter decides which per-frame uniforms are stale and which GPU copies are freed.
 * RenderToTexture sends the same path into a texture's own framebuffer. The GL context has to be
 * current for these calls and for destruction.
 */
#include <initializer_list>
#include "platform/backend/sdl/GlRenderer.h"

#include "platform/backend/sdl/GlApi.h"
#include "platform/backend/sdl/SceneShader.h"
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <fmt/format.h>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/render/Material.h"

namespace vq {

namespace {

// ---------------------------------------------------------------- shaders (GLES 3.0 subset)

// The view direction of a screen point (far point minus near point through the inverse
// view-projection) is linear across the screen for a perspective or orthographic camera, so it is
// worked out at the triangle's corners and interpolated rather than per pixel. Not normalised: the
// cube-map lookup does not need it.
const char* kSkyVS = R"(
uniform mat4 uInvViewProj;
out vec2 vNdc;
out vec3 vDir;
void main() {
    // One triangle covering the screen, at the far plane.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
    vec4 near = uInvViewProj * vec4(p, -1.0, 1.0);
    vDir = far.xyz / far.w - near.xyz / near.w;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The sky's colour for a view direction, before its tint and exposure: one definition, drawn
// directly or baked into a cube map that later frames sample.
const char* kSkyCommon = R"(
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform vec3 uNebula1;
uniform vec3 uNebula2;
uniform float uNebulaStrength;
uniform float uStarDensity;
uniform float uStarBrightness;
uniform float uSeed;

float hash(vec3 p) {
    p = fract(p * 0.3183099 + vec3(0.1, 0.2, 0.3) + uSeed * 0.0137);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
float noise(vec3 x) {
    vec3 i = floor(x);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash(i + vec3(0, 0, 0)), hash(i + vec3(1, 0, 0)), f.x),
                   mix(hash(i + vec3(0, 1, 0)), hash(i + vec3(1, 1, 0)), f.x), f.y),
               mix(mix(hash(i + vec3(0, 0, 1)), hash(i + vec3(1, 0, 1)), f.x),
                   mix(hash(i + vec3(0, 1, 1)), hash(i + vec3(1, 1, 1)), f.x), f.y), f.z);
}
float fbm(vec3 p) {
    float v = 0.0, a = 0.5;
    for (int i = 0; i < 5; ++i) { v += a * noise(p); p = p * 2.03 + vec3(1.7, 9.2, 3.1); a *= 0.5; }
    return v;
}

vec3 skyColour(vec3 dir) {
    float h = dir.y;
    vec3 c = h >= 0.0 ? mix(uHorizon, uTop, sqrt(h)) : mix(uHorizon, uBottom, sqrt(-h));
    if (uNebulaStrength > 0.0) {
        vec3 q = dir * 2.2 + vec3(uSeed * 1.37, uSeed * 0.71, uSeed * 2.11);
        float n1 = fbm(q);
        float n2 = fbm(q * 1.6 + vec3(5.2, 1.3, 7.7));
        float band = exp(-4.0 * (dir.y - 0.35) * (dir.y - 0.35));
        c += uNebula1 * smoothstep(0.45, 0.8, n1) * uNebulaStrength * (0.4 + band);
        c += uNebula2 * smoothstep(0.5, 0.85, n2) * uNebulaStrength * 0.8 * (0.3 + band);
    }
    if (uStarDensity > 0.0) {
        vec3 p = dir * 160.0;
        vec3 cell = floor(p);
        float r = hash(cell);
        if (r > 1.0 - 0.08 * uStarDensity) {
            vec3 centre = cell + 0.5 + (vec3(hash(cell + 3.1), hash(cell + 7.7), hash(cell + 1.9)) - 0.5) * 0.5;
            float d = length(p - centre);
            float twinkle = 0.5 + 0.5 * hash(cell + 11.0);
            c += vec3(0.9, 0.95, 1.0) * smoothstep(0.45, 0.0, d) * twinkle * uStarBrightness * smoothstep(-0.1, 0.2, h);
        }
    }
    return c;
}
)";

// The view direction of a screen pixel (interpolated by kSkyVS; not normalised).
const char* kSkyViewDir = R"(
in vec3 vDir;
)";

// The interpolated direction is normalised here because skyColour reads its y as a height between
// -1 and 1 and scales it by 160 to find star cells, so its length matters. Tint and exposure are
// applied outside skyColour, which is what lets the baked cube map stay valid when only those two
// change.
const std::string kSkyFS = std::string(kSkyCommon) + kSkyViewDir + R"(
layout(location = 0) out vec4 fragColor;
uniform float uExposure;
uniform vec4 uTint;
void main() {
    fragColor = vec4(skyColour(normalize(vDir)) * uTint.rgb * uExposure, 1.0);
}
)";

// One face of the cube map: the face's basis turns the pixel into a direction (GL's cube-map
// face orientation).
const std::string kSkyBakeFS = std::string(kSkyCommon) + R"(
in vec2 vNdc;
layout(location = 0) out vec4 fragColor;
uniform int uFace;
void main() {
    float s = vNdc.x, t = vNdc.y;
    vec3 d;
    if (uFace == 0) d = vec3(1.0, -t, -s);
    else if (uFace == 1) d = vec3(-1.0, -t, s);
    else if (uFace == 2) d = vec3(s, 1.0, t);
    else if (uFace == 3) d = vec3(s, -1.0, -t);
    else if (uFace == 4) d = vec3(s, -t, 1.0);
    else d = vec3(-s, -t, -1.0);
    fragColor = vec4(skyColour(normalize(d)), 1.0);
}
)";

// Scales the baked colour by the same tint and exposure as the direct sky program, so the switch
// from direct drawing to the cube map keeps the brightness. It must keep in step with the last
// line of kSkyFS.
const std::string kSkyCubeFS = std::string(kSkyViewDir) + R"(
layout(location = 0) out vec4 fragColor;
uniform samplerCube uSkyCube;
uniform float uExposure;
uniform vec4 uTint;
void main() {
    fragColor = vec4(texture(uSkyCube, vDir).rgb * uTint.rgb * uExposure, 1.0);
}
)";

// The corners arrive in world space, already turned to the camera, so there is no model matrix
// here. The three attribute locations follow the order of the list given to SetUpStreamVao in
// Init; the two have to change together.
const char* kParticleVS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// uColor scales the vertex colour before the texture or the dot shape is applied. Premultiplying
// comes last, so the alpha it multiplies by already includes the texture's alpha or the dot's
// falloff.
const char* kParticleFS = R"(
in vec2 vUV;
in vec4 vColor;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uTex;
uniform int uUseTex;
uniform vec4 uColor;
uniform int uPremultiply;
void main() {
    vec4 c = vColor * uColor;
    if (uUseTex == 1) {
        c *= texture(uTex, vUV);
    } else {
        // A soft round dot with a brighter core.
        float r = length(vUV * 2.0 - 1.0);
        float a = smoothstep(1.0, 0.0, r);
        c.a *= a * a;
        c.rgb *= 1.0 + 0.6 * smoothstep(0.5, 0.0, r);
    }
    if (uPremultiply == 1) c.rgb *= c.a;
    fragColor = c;
}
)";

// Pixels become clip coordinates: on a 540 × 960 screen, x = 270 gives 270 / 540 * 2 - 1 = 0 and y
// = 0 gives -1, the bottom edge. Overlay positions therefore count upwards from the lower left
// corner, as glScissor's do.
const char* kOverlayVS = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The overlay in three programs, one per kind of command, so that no pixel samples a texture it
// does not need or pays for the other kind's arithmetic: plain colour (no texture), colour ×
// texture (pictures, panels), colour with the texture's alpha as coverage (text).
const char* kOverlayPlainFS = R"(
in vec4 vColor;
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";
// Colour and alpha are both multiplied by the texel. A white texel would leave the vertex colour
// as it is, which is why OverlayPass can use the plain program in place of this one when Texture
// returns the white texture.
const char* kOverlayTexturedFS = R"(
in vec2 vUV;
in vec4 vColor;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uTex;
void main() {
    fragColor = vColor * texture(uTex, vUV);
}
)";
// Takes nothing but the texel's alpha; its red, green and blue are ignored, so the glyph's colour
// comes wholly from the vertex.
const char* kOverlayCoverageFS = R"(
in vec2 vUV;
in vec4 vColor;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uTex;
void main() {
    fragColor = vec4(vColor.rgb, vColor.a * texture(uTex, vUV).a);
}
)";

// Returns the shader name, which the caller then owns, or 0 after deleting the shader and putting
// the driver's log in err. GL has no shader named 0, so 0 can stand for failure.
GLuint Compile(GLenum type, const std::string& src, std::string* err) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled, and the driver is given one byte less than the size, so the text stays
        // terminated even when the log is longer than the buffer or nothing is written.
        char log[2048] = {0};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        if (err) *err = fmt::format("shader compile failed: {}", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds a program from two sources that carry no #version line: the header is put in front here,
// because the directive must come before other code and differs between desktop GL and ES. ES also
// needs the float precision, for which its fragment shaders have no default. Returns 0 on failure
// with err filled by the stage that failed and nothing left allocated.
GLuint Link(const std::string& vs, const std::string& fs, std::string* err) {
    const std::string header = epoxy_is_desktop_gl() ? "#version 330 core\n"
                                                     : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    GLuint v = Compile(GL_VERTEX_SHADER, header + vs, err);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, header + fs, err);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting a shader that is still attached only marks it; GL frees it together with the
    // program. Doing it here, before the link status is read, means neither outcome has to clean
    // up the shaders.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {0};
        glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        if (err) *err = fmt::format("shader link failed: {}", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// The switch names its factors without a default case, and a value outside them falls through to
// GL_ONE.
GLenum ToGl(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::DstColor: return GL_DST_COLOR;
        case BlendFactor::SrcColor: return GL_SRC_COLOR;
        case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

// Blended materials keep the frame's alpha opaque, so screenshots and the window never show holes.
void SetBlend(BlendFactor src, BlendFactor dst) {
    // Colour uses the material's factors while alpha has its own pair: new alpha = source +
    // destination * (1 - source). Over an opaque pixel, a source alpha of 0.25 gives 0.25 + 1 *
    // 0.75 = 1, so the pixel stays opaque; over a cleared alpha of 0 it gives 0.25, which is what
    // a picture on a transparent ground needs.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(ToGl(src), ToGl(dst), GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The shader outputs colour × alpha when the material blends "one, one minus source alpha" with an
// alpha-blend keyword: the translucent colour the game asks for, instead of an additive glow.
bool WantsPremultiply(const Material& m, BlendFactor src) {
    // With a source factor of One, GL adds the shader's colour unscaled. A colour of 1.0 with
    // alpha 0.25 would add 1.0; multiplied in the shader first, it adds 0.25. The keyword is
    // required as well, so a material that blends with One and has neither keyword keeps its full
    // glow.
    return src == BlendFactor::One && (m.IsKeywordEnabled("_ALPHABLEND_ON") || m.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON"));
}

// Uniform locations, looked up once when each program is linked.
struct Uniforms {
    // ProgramFor fills this by position, so the order of the fields must match the order of its
    // lookups. A variant that does not use a uniform gets location -1, and GL ignores a glUniform
    // call on -1, so the setters need no test.
    GLint viewProj, mainST, mainTex, color, metallic, gloss, shade, emission, premultiply, cutoff, camPos, ambient,
        dirDir, dirColor, pointPos, pointColor, fog, fogColor;
};

// One linked variant of the scene shader. Uniforms belong to a program, so each remembers the
// frame whose camera, lights and fog it holds and the material last set on it.
struct SceneProgram {
    // frameSet starts at 0 while Render raises the frame counter to 1 before the first draw, so a
    // new program is seen as stale at once. The material pointer is compared, not followed, and
    // SetFrameUniforms clears it, so a material edited between frames is sent again.
    GLuint prog = 0;
    Uniforms u{};
    std::uint64_t frameSet = 0;
    const Material* material = nullptr;
};
// Serves both the direct sky program and the bake program. The bake leaves invViewProj, exposure
// and tint at -1 because those do not enter the cached colour.
struct SkyUniforms {
    GLint invViewProj, top, horizon, bottom, nebula1, nebula2, nebulaStrength, starDensity, starBrightness, seed,
        exposure, tint;
};
// The lookup program needs no sky colours: they are already in the cube map, and what remains is
// the direction and the final scaling.
struct SkyCubeUniforms {
    GLint invViewProj, cube, exposure, tint;
};
// Filled by position in Init, so its field order must match the lookups there.
struct ParticleUniforms {
    GLint viewProj, tex, color, useTex, premultiply;
};
// One per overlay program. The plain program has no sampler, so its tex is -1 and setting it does
// nothing.
struct OverlayUniforms {
    GLint screen, tex;
};

// The GPU copy of one mesh. A version equal to the mesh's own means the buffers, or the verdict
// that it cannot be drawn, are up to date; indexCount 0 marks a mesh with nothing to draw.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    std::uint32_t version = 0;
    std::uint64_t lastUsed = 0;
    bool hasNormals = false, hasUV = false, hasColors = false;
};

// The map is keyed by the texture's address, and an address can be reused once a texture is freed.
// The weak pointer tells the old owner from the new one without keeping the texture alive.
struct GpuTexture {
    std::weak_ptr<Texture2D> source;
    GLuint tex = 0;
    std::uint32_t version = 0;
    std::uint64_t lastUsed = 0;
};

// The exact memory layout of the instance buffer: 16 + 9 floats, 100 bytes per instance, matrices
// column by column. DrawRun derives its attribute offsets from it (the normal matrix starts at
// byte 64), so a change here needs the same change there and in the vertex shader's inputs.
struct InstanceData {
    float model[16];
    float normal[9];
};

// Attribute layout of the vertex streams rebuilt every frame (particles, the 2D overlay).
struct StreamAttrib {
    // The fields are the arguments of glVertexAttribPointer; the attribute's location is its place
    // in the list, not a field.
    GLint size;
    GLenum type;
    GLboolean normalized;
    std::size_t offset;
};

// Records a vertex layout once, so that a pass later binds just the VAO. glVertexAttribPointer
// captures the buffer bound to GL_ARRAY_BUFFER at the time of the call, so vbo has to be bound
// before the loop. Locations count up from 0 in list order and must match the shader's layout
// numbers.
void SetUpStreamVao(GLuint vao, GLuint vbo, GLuint ibo, std::size_t stride, std::initializer_list<StreamAttrib> attribs) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GLuint index = 0;
    for (const StreamAttrib& a : attribs) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, a.size, a.type, a.normalized, static_cast<GLsizei>(stride),
                              reinterpret_cast<void*>(a.offset));
        ++index;
    }
    // The element buffer binding belongs to the VAO. Bound while vao is current, it is restored
    // with it, and the passes can upload indices without naming the buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
}

}  // namespace

// Holds the GL names and caches, and the state shared by the passes of a frame. Its methods assume
// a current context and mostly an order set by Render: BeginFrame picks currentTarget,
// UploadInstances and SetSceneUniforms supply what DrawRun reads, and UseScenePass must come
// before batches whenever another pass has touched GL state.
struct GlRenderer::Impl {
    GLuint skyProg = 0, particleProg = 0;
    GLuint overlayProgs[3] = {0, 0, 0};  // plain, textured, coverage
    // Pointers to the values are kept in PassState while further variants may be added. That works
    // because an unordered_map does not move its elements when it grows; a container that does
    // would leave them dangling.
    std::unordered_map<std::uint32_t, SceneProgram> scenePrograms;  // by SceneVariant::Key()
    // Borrowed from the caller of Render and refreshed by each Render call that has a camera. It
    // must not be read outside that call, since the frame may be gone afterwards.
    const RenderFrame* sceneFrame = nullptr;  // what the scene programs' per-frame uniforms come from
    Matrix4 sceneViewProj{1.0f};
    SkyUniforms sky{};
    GLuint skyBakeProg = 0, skyCubeProg = 0;
    SkyUniforms skyBake{};
    GLint skyBakeFace = -1;
    SkyCubeUniforms skyCubeU{};
    GLint maxCubeSize = 1024;
    // Kept so that a detour to another framebuffer, such as baking a sky face, can return to the
    // right one, be it the window, the offscreen target or a texture.
    GLuint currentTarget = 0;  // the framebuffer this frame draws into
    bool opaqueWritesAlpha = false;  // a picture on a transparent ground: opaque surfaces cover it
    ParticleUniforms particle{};
    OverlayUniforms overlayU[3]{};
    // One buffer shared by the meshes' VAOs and refilled each frame; DrawRun points the instance
    // attributes at the range it needs.
    GLuint instanceVbo = 0;
    GLsizeiptr instanceCapacity = 0;
    GLuint emptyVao = 0;
    GLuint particleVao = 0, particleVbo = 0, particleIbo = 0;
    GLsizeiptr particleCapacity = 0;
    // How many quads the particle index buffer covers. The index pattern does not depend on the
    // particles, so it is rebuilt only when a frame needs more quads than this.
    std::uint32_t particleIndexQuads = 0;
    GLuint overlayVao = 0, overlayVbo = 0, overlayIbo = 0;
    GLuint whiteTex = 0;
    GLuint fbo = 0, colorRb = 0, depthRb = 0;
    GLuint msFbo = 0, msColorRb = 0, msDepthRb = 0;  // the multisampled target, resolved into fbo
    // samples is what was asked for, fbSamples what the current target was built from.
    // EnsureTarget rebuilds when they differ, which is how a call to SetSamples takes effect.
    int samples = 0, fbSamples = 0;
    bool drawToWindow = false;     // asked for (SetDrawToWindow)
    int windowHasDepth = -1;       // the default framebuffer's depth bits checked: 1 yes, 0 no
    bool lastFrameInWindow = false;
    int fbW = 0, fbH = 0;
    // Counts calls to Render, pictures drawn into textures included. That makes a program's frame
    // uniforms stale between a texture's picture and the screen's, which have different cameras.
    std::uint64_t frame = 0;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<const Texture2D*, GpuTexture> textures;
    std::vector<InstanceData> instanceScratch;
    bool ok = false;

    // ---- render targets (Camera::targetTexture): a colour texture and a depth buffer each
    struct GpuTarget {
        // The framebuffer together with its attachments and the size they were made for. An fbo of
        // 0 with a source set records a target that turned out incomplete.
        std::weak_ptr<Texture2D> source;
        GLuint fbo = 0, color = 0, depth = 0;
        int w = 0, h = 0;
    };
    std::unordered_map<const Texture2D*, GpuTarget> targets;
    GLuint targetOverride = 0;  // non-zero while RenderToTexture draws: Render draws there

    // Resets the entry completely, source and size too, so a caller that wants to keep the entry
    // has to fill those in again.
    void FreeTarget(GpuTarget& g) {
        if (g.fbo) glDeleteFramebuffers(1, &g.fbo);
        if (g.color) glDeleteTextures(1, &g.color);
        if (g.depth) glDeleteRenderbuffers(1, &g.depth);
        g = {};
    }
    // Returns the framebuffer for a render-target texture, building it when the texture is new,
    // has changed size, or sits at the address of an earlier, freed one. The pointer refers to a
    // map element and stays good until Evict erases it. Null means the framebuffer could not be
    // completed.
    GpuTarget* TargetFor(const TexturePtr& t) {
        GpuTarget& g = targets[t.get()];
        if (g.source.lock() != t || g.w != t->width || g.h != t->height) {
            FreeTarget(g);
            g.source = t;
            g.w = t->width;
            g.h = t->height;
            glGenFramebuffers(1, &g.fbo);
            glGenTextures(1, &g.color);
            glGenRenderbuffers(1, &g.depth);
            glBindTexture(GL_TEXTURE_2D, g.color);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g.w, g.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, g.w, g.h);
            glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.color, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                Log::WarnOnce("render.target.fbo", "A render-target framebuffer is incomplete; it is not drawn");
                FreeTarget(g);
                // The entry remembers the texture and size even though it failed, so the next call
                // finds them unchanged, skips the rebuild and returns null through the fbo test. A
                // new size gets another try.
                g.source = t;
                g.w = t->width;
                g.h = t->height;
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                return nullptr;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        return g.fbo ? &g : nullptr;
    }

    // Needs the context that made these names to be current. Names still 0, as after an Init that
    // stopped early, cause no trouble: the delete calls for buffers, vertex arrays, textures and
    // renderbuffers ignore 0.
    ~Impl() {
        for (auto& [k, m] : meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (auto& [k, t] : textures) glDeleteTextures(1, &t.tex);
        for (auto& [k, g] : targets) FreeTarget(g);
        GLuint bufs[] = {instanceVbo, particleVbo, particleIbo, overlayVbo, overlayIbo};
        glDeleteBuffers(5, bufs);
        GLuint vaos[] = {emptyVao, particleVao, overlayVao};
        glDeleteVertexArrays(3, vaos);
        glDeleteTextures(1, &whiteTex);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (msFbo) glDeleteFramebuffers(1, &msFbo);
        GLuint rbs[] = {colorRb, depthRb, msColorRb, msDepthRb};
        glDeleteRenderbuffers(4, rbs);
        FreeSkyCube();
        for (auto& [k, p] : scenePrograms)
            if (p.prog) glDeleteProgram(p.prog);
        for (GLuint p : {skyProg, skyBakeProg, skyCubeProg, particleProg, overlayProgs[0], overlayProgs[1], overlayProgs[2]})
            if (p) glDeleteProgram(p);
    }

    // Where the frame is drawn: the multisampled target when there is one, else the plain one.
    GLuint DrawTarget() const { return msFbo && fbSamples > 1 ? msFbo : fbo; }

    // Makes the offscreen target fit the frame's size and the requested sample count. The plain
    // framebuffer is built in either case, since BlitToDefault and ReadPixels read from it; the
    // multisampled one is added in front of it and resolved by EndFrame.
    void EnsureTarget(int w, int h) {
        if (fbo && w == fbW && h == fbH && samples == fbSamples) return;
        if (samples > 1) {
            GLint maxSamples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
            // The driver's limit caps the storage but not the field: with 16 asked and a limit of
            // 8, n is 8 while samples stays 16. fbSamples then becomes 16 too, so the early return
            // above still matches and the target is not rebuilt each frame.
            int n = std::min(samples, static_cast<int>(maxSamples));
            if (n > 1) {
                if (!msFbo) {
                    glGenFramebuffers(1, &msFbo);
                    glGenRenderbuffers(1, &msColorRb);
                    glGenRenderbuffers(1, &msDepthRb);
                }
                glBindRenderbuffer(GL_RENDERBUFFER, msColorRb);
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, w, h);
                glBindRenderbuffer(GL_RENDERBUFFER, msDepthRb);
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_DEPTH_COMPONENT24, w, h);
                glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColorRb);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepthRb);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                    Log::WarnOnce("render.msaa", "Multisampling is not available here; drawing without it");
                    // Dropping the request to 0 keeps later frames from trying again. fbSamples
                    // becomes 0 below, and DrawTarget then chooses the plain framebuffer although
                    // msFbo still exists.
                    samples = 0;
                }
            } else {
                Log::WarnOnce("render.msaa", "Multisampling is not available here; drawing without it");
                samples = 0;
            }
        }
        // Copied after the fallbacks above so that it matches samples at the next frame's
        // comparison.
        fbSamples = samples;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glGenRenderbuffers(1, &colorRb);
            glGenRenderbuffers(1, &depthRb);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, colorRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            Log::WarnOnce("render.fbo", "The offscreen framebuffer is incomplete; frames may be empty");
        fbW = w;
        fbH = h;
    }

    // Gives the GL name to sample for a texture, uploading its pixels when the version has moved
    // on. A null, empty, too short or not yet drawn texture yields whiteTex, so callers get a
    // usable name and can compare with whiteTex to learn that there is no picture. An ordinary
    // texture is left bound on the active unit; a render target's or the white one is not, so
    // callers bind the result themselves.
    GLuint Texture(const TexturePtr& t) {
        if (t && t->renderTarget) {
            auto it = targets.find(t.get());
            return it != targets.end() && it->second.color && it->second.source.lock() == t ? it->second.color : whiteTex;
        }
        if (t) t->WaitForPixels();  // a picture still being drawn on a worker is finished first
        if (!t || t->width <= 0 || t->height <= 0 ||
            t->pixels.size() < static_cast<std::size_t>(t->width) * static_cast<std::size_t>(t->height) * 4u)
            return whiteTex;
        GpuTexture& g = textures[t.get()];
        // Another texture now lives at this address. The GL name is reused, and the stored version
        // goes back to its starting value so that the old owner's version is not taken for the new
        // one's.
        if (g.source.lock() != t) {
            g.source = t;
            g.version = 0;
        }
        g.lastUsed = frame;
        if (!g.tex) glGenTextures(1, &g.tex);
        glBindTexture(GL_TEXTURE_2D, g.tex);
        if (g.version != t->version) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
            // Filter and wrap are sent along with the pixels, so a change to either reaches GL
            // with the next change of version. Mipmaps affect the minifying filter alone: linear
            // becomes trilinear, nearest picks the nearest level; the magnifying filter has no
            // mipmap forms.
            GLint filter = t->filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
            GLint wrap = t->wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            if (t->mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            t->mipmaps ? (filter == GL_NEAREST ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR) : filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            g.version = t->version;
        }
        return g.tex;
    }

    // Returns the uploaded copy of a mesh, refreshing it when the version differs, or null when
    // there is nothing to draw. Positions, normals, uv and colours are interleaved into one buffer
    // whatever streams the mesh has, so that one vertex layout serves them all.
    GpuMesh* MeshFor(const Mesh& m) {
        GpuMesh& g = meshes[m.id()];
        g.lastUsed = frame;
        if (g.vao && g.version == m.version()) return g.indexCount > 0 ? &g : nullptr;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
        }
        // Stored before the check, so a mesh that fails is validated once per version; later calls
        // find the version equal and indexCount 0 and return null straight away.
        g.version = m.version();
        std::string problem = m.Validate();
        if (!problem.empty()) {
            Log::WarnOnce("render.mesh." + std::to_string(m.id()), problem + "; not drawn");
            g.indexCount = 0;
            return nullptr;
        }
        const std::size_t n = m.vertices().size();
        // A stream counts only when it has one entry per vertex. A mesh with 24 vertices and 20
        // normals gets the default normal (0, 1, 0) throughout, which also keeps the loop below
        // from reading past the shorter list. The defaults for uv and colour are zero and white.
        g.hasNormals = m.normals().size() == n;
        g.hasUV = m.uv().size() == n;
        g.hasColors = m.colors().size() == n;
        // Interleaved: position, normal, uv, colour (12 floats).
        std::vector<float> data;
        data.reserve(n * 12);
        for (std::size_t i = 0; i < n; ++i) {
            const Vector3& p = m.vertices()[i];
            Vector3 nn = g.hasNormals ? m.normals()[i] : Vector3(0, 1, 0);
            Vector2 uv = g.hasUV ? m.uv()[i] : Vector2(0);
            Color c = g.hasColors ? m.colors()[i] : Color::White();
            data.insert(data.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
        }
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        // 12 floats make 48 bytes; normals start at byte 12, uv at 24 and colour at 32. These
        // offsets have to follow the order of the insert above.
        const GLsizei stride = 12 * sizeof(float);
        for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8 * sizeof(float)));
        // Bound while the mesh's VAO is current, so the VAO remembers it and DrawRun can draw with
        // a null index offset.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.triangles().size() * sizeof(std::uint32_t)),
                     m.triangles().data(), GL_STATIC_DRAW);
        // Locations 4 to 10 carry the model matrix's four columns and the normal matrix's three. A
        // divisor of 1 moves them on per instance rather than per vertex. Their pointers are left
        // unset here because they change with each run; DrawRun sets them.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        for (GLuint a = 4; a < 11; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        // Unbound so that a later element buffer binding cannot replace this mesh's index buffer
        // in its VAO.
        glBindVertexArray(0);
        g.indexCount = static_cast<GLsizei>(m.triangles().size());
        return &g;
    }

    // Whether this frame goes straight into the window's framebuffer (see SetDrawToWindow).
    bool DrawsIntoWindow() {
        // A multisampled frame needs its own target and a resolve, so it goes offscreen even when
        // drawing to the window was asked for.
        if (!drawToWindow || samples > 1) return false;
        // Asked of GL once and remembered. For the default framebuffer the attachment is named
        // GL_DEPTH, unlike the GL_DEPTH_ATTACHMENT of a framebuffer object. 24 bits gives 1 and
        // drawing into the window; 0 bits gives 0 and the offscreen path.
        if (windowHasDepth < 0) {
            GLint bits = 0;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH,
                                                  GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
            windowHasDepth = bits >= 16 ? 1 : 0;
            if (!windowHasDepth) Log::Info("render: the window has no depth buffer; frames are drawn offscreen and copied");
        }
        return windowHasDepth == 1;
    }

    // Chooses where the frame goes, in order of precedence: the override of RenderToTexture, the
    // window, then the offscreen target. The target is then cleared and the viewport set.
    void BeginFrame(const RenderFrame& f, int w, int h) {
        const bool intoWindow = !targetOverride && DrawsIntoWindow();
        // A picture drawn into a texture leaves this alone, so BlitToDefault and ReadPixels still
        // judge by the last frame meant for the screen.
        if (!targetOverride) lastFrameInWindow = intoWindow;
        if (!targetOverride && !intoWindow) EnsureTarget(w, h);
        currentTarget = targetOverride ? targetOverride : intoWindow ? 0 : DrawTarget();
        glBindFramebuffer(GL_FRAMEBUFFER, currentTarget);
        glViewport(0, 0, w, h);
        // glClear obeys the scissor rectangle and the colour and depth masks, and the passes of an
        // earlier frame change these. Without the resets, parts of the old frame could survive the
        // clear.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(f.clearColor.r, f.clearColor.g, f.clearColor.b, f.transparentBackground ? 0.0f : 1.0f);
        opaqueWritesAlpha = f.transparentBackground;
        glClearDepthf(1.0f);  // glClearDepth is desktop-only: ES has only the float form
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The instance data of the whole frame in one upload.
    void UploadInstances(const RenderFrame& f) {
        // Writes the instances in the frame's own order, so that a batch's firstInstance is
        // directly an index into the buffer. Must run before the first DrawRun of the frame.
        instanceScratch.resize(f.instances.size());
        for (std::size_t i = 0; i < f.instances.size(); ++i) {
            std::memcpy(instanceScratch[i].model, &f.instances[i].model[0][0], sizeof(float) * 16);
            // Normals need the inverse transpose to stay perpendicular to a surface that is scaled
            // unevenly: a scale of (2, 1, 1) becomes (0.5, 1, 1) for them. It is worked out once
            // per instance here instead of per vertex in the shader.
            glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(f.instances[i].model)));
            std::memcpy(instanceScratch[i].normal, &nm[0][0], sizeof(float) * 9);
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        GLsizeiptr bytes = static_cast<GLsizeiptr>(instanceScratch.size() * sizeof(InstanceData));
        // Growing at least doubles the buffer: with room for 10 instances (1000 bytes), 11 need
        // 1100 and get 2000. Both branches hand GL a null pointer, which gives the buffer fresh
        // storage, so the upload need not wait for draws still reading the last frame's data.
        if (bytes > instanceCapacity) {
            instanceCapacity = std::max<GLsizeiptr>(bytes, instanceCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
        } else {
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);  // orphan
        }
        if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, instanceScratch.data());
    }

    // The variant of the scene shader for `v`, linked on first use (a failure is logged once and
    // leaves the variant empty: its draws are skipped).
    SceneProgram* ProgramFor(const SceneVariant& v, std::string* error = nullptr) {
        // try_emplace makes the entry before the build, so a failed variant stays in the map with
        // program 0 and later calls return null without compiling again.
        auto [it, added] = scenePrograms.try_emplace(v.Key());
        SceneProgram& p = it->second;
        if (added) {
            std::string err;
            p.prog = Link(SceneVertexSource(), SceneFragmentSource(v), &err);
            if (!p.prog) {
                Log::Warning("render: a scene shader variant did not build; its objects are not drawn: {}", err);
                if (error) *error = err;
            } else {
                // The list fills Uniforms by position; a lookup added or moved here must be added
                // or moved in the struct as well.
                auto U = [&](const char* n) { return glGetUniformLocation(p.prog, n); };
                p.u = {U("uViewProj"), U("uMainST"),   U("uMainTex"),    U("uColor"),    U("uMetallic"), U("uGloss"),
                       U("uShade"),    U("uEmission"), U("uPremultiply"), U("uCutoff"),  U("uCamPos"),   U("uAmbient"),
                       U("uDirDir"),   U("uDirColor"), U("uPointPos"),   U("uPointColor"), U("uFog"),    U("uFogColor")};
                // A sampler's unit is part of the program's state, so setting it once is enough.
                // This leaves the new program current without telling PassState, but DrawRun sees
                // a pointer it has not had before and calls glUseProgram itself.
                glUseProgram(p.prog);
                glUniform1i(p.u.mainTex, 0);
            }
        }
        return p.prog ? &p : nullptr;
    }

    // What every scene variant needs from the frame (camera, ambient, sun, fog), set on a program
    // the first time it draws in a frame.
    void SetSceneUniforms(const RenderFrame& f, const Matrix4& viewProj) {
        // Only notes the source; nothing reaches GL until DrawRun meets a program whose frameSet
        // is old. Variants that draw nothing in a frame thus cost nothing.
        sceneFrame = &f;
        sceneViewProj = viewProj;
    }
    // The program must be current, since glUniform writes to the current one. Clearing material
    // makes DrawRun send the material's values again, so they are refreshed at least once a frame.
    void SetFrameUniforms(SceneProgram& p) {
        const RenderFrame& f = *sceneFrame;
        p.frameSet = frame;
        p.material = nullptr;
        glUniformMatrix4fv(p.u.viewProj, 1, GL_FALSE, &sceneViewProj[0][0]);
        glUniform3fv(p.u.camPos, 1, &f.cameraPosition[0]);
        glUniform3fv(p.u.ambient, 1, &f.ambient[0]);
        // Without a directional light its colour is zero, so the light adds nothing and no
        // separate shader variant is needed for its absence.
        Vector3 dirColor = f.hasDirectional ? f.directionalColor : Vector3(0);
        glUniform3fv(p.u.dirDir, 1, &f.directionalDirection[0]);
        glUniform3fv(p.u.dirColor, 1, &dirColor[0]);
        // The fourth value is the reciprocal of the fog's length, so the shader can multiply: from
        // 10 to 60 it is 1 / 50 = 0.02. An end at or before the start uses 1e-4 as the length,
        // which avoids a division by zero.
        glUniform4f(p.u.fog, f.fogDensity, f.fogStart, f.fogEnd, 1.0f / std::max(f.fogEnd - f.fogStart, 1e-4f));
        glUniform3fv(p.u.fogColor, 1, &f.fogColor[0]);
    }
    // 0 stands for no fog and the modes move up by one: mode 0 gives 1, mode 2 gives 3. Modes
    // outside 0 to 2 are pulled to the nearer end so that the variant's key stays in range.
    int FogVariant(const RenderFrame& f) const { return f.fog ? std::clamp(f.fogMode, 0, 2) + 1 : 0; }

    // The scene program and the fixed state of the opaque and transparent passes (the sky pass
    // between them changes program and culling).
    void UseScenePass(RenderStats& stats) {
        // Forgets the remembered state. Its starting values (-1, ~0u, null) match no real setting,
        // so the next batch sends everything. This is needed at the start of a frame and again
        // after the sky, which changes the program, VAO, blending and depth mask without updating
        // pass.
        pass = {};
        ++stats.stateChanges;
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_DEPTH_TEST);
        // Less-or-equal rather than less: the sky is drawn at depth 1, equal to the cleared depth,
        // and would fail a strict test wherever nothing was drawn.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);  // our meshes are clockwise seen from the front
    }

    // The batches [first, last) of the frame with the scene program (opaque or transparent pass).
    void DrawBatches(const RenderFrame& f, std::size_t first, std::size_t last, RenderStats& stats) {
        // Keeps the frame's order, which the blended batches depend on.
        for (std::size_t i = first; i < last; ++i) DrawBatch(f, f.batches[i], stats);
    }

    // The opaque batches [0, last), within each queue nearest first (by their nearest object), so
    // that the depth test rejects more hidden pixels before they are blended into the target
    // (measured on llvmpipe: about 1.5 ms of a 35 ms frame at 540 × 960). Batches that write no
    // depth keep their order after the ones that do: what they cover depends on it.
    std::vector<std::pair<std::pair<int, float>, std::size_t>> opaqueOrder;
    // Sorts indices instead of the frame's batches, which are const. Keys compare by queue, then
    // nearest depth, then the batch's index. With batches at depths 12, 3 and 7 in one queue, the
    // order drawn is 3, 7, 12.
    void DrawOpaqueFrontToBack(const RenderFrame& f, std::size_t last, RenderStats& stats) {
        opaqueOrder.clear();
        for (std::size_t i = 0; i < last; ++i) {
            const vq::DrawBatch& b = f.batches[i];
            // The largest float sorts a batch that writes no depth behind the others of its queue.
            // Several such batches tie on it, and the index at the end of the key then keeps their
            // given order.
            float nearest = std::numeric_limits<float>::max();
            if (b.material->zWrite())
                for (std::uint32_t k = 0; k < b.instanceCount; ++k)
                    nearest = std::min(nearest, f.instances[b.firstInstance + k].depth);
            opaqueOrder.push_back({{b.material->renderQueue(), nearest}, i});
        }
        std::sort(opaqueOrder.begin(), opaqueOrder.end());
        for (const auto& [key, i] : opaqueOrder) DrawBatch(f, f.batches[i], stats);
    }

    // The scene pass's state as last set: a batch sets only what differs from the one before
    // (batches come sorted by material, then mesh).
    struct PassState {
        // The starting values are ones GL does not hand out or the code does not use, so a fresh
        // PassState differs from whatever the first batch wants. Anything that changes these
        // states during a pass has to update this or call UseScenePass afterwards.
        SceneProgram* program = nullptr;
        GLuint vao = ~0u, texture = ~0u;
        int blend = -1, alphaMask = -1, depthMask = -1;
        BlendFactor src{}, dst{};
    } pass;

    // A batch drawn in runs of instances whose point lights together number at most
    // kMaxSceneDrawLights (usually one run: a frame rarely has more lights than that near one
    // material). Each run's lights are uniforms of a variant built for their number; an instance
    // lit by fewer of them loses nothing, as a light adds exactly zero beyond its range.
    void DrawBatch(const RenderFrame& f, const vq::DrawBatch& b, RenderStats& stats) {
        // Sets the state shared by the whole batch, builds the shader variant's description, then
        // splits the instances into runs by their lights. Program and uniforms are left to
        // DrawRun, because the variant depends on how many lights a run has.
        const Material& m = *b.material;
        GpuMesh* gm = MeshFor(*b.mesh);
        if (!gm || b.instanceCount == 0) return;
        BlendFactor src = m.srcBlend(), dst = m.dstBlend();
        // The factors are compared only for blended batches; with blending off they have no
        // effect, so opaque materials with different factors cause no state change.
        if (pass.blend != (b.transparent ? 1 : 0) || (b.transparent && (pass.src != src || pass.dst != dst))) {
            if (b.transparent)
                SetBlend(src, dst);
            else
                glDisable(GL_BLEND);
            pass.blend = b.transparent ? 1 : 0;
            pass.src = src;
            pass.dst = dst;
            ++stats.stateChanges;
        }
        // Opaque surfaces leave the frame's alpha at 1 whatever their colour's alpha says (on a
        // transparent ground they write their alpha, 1 for an opaque material).
        const int alphaMask = b.transparent || opaqueWritesAlpha ? 1 : 0, depthMask = m.zWrite() ? 1 : 0;
        if (alphaMask != pass.alphaMask || depthMask != pass.depthMask) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, alphaMask ? GL_TRUE : GL_FALSE);
            glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
            pass.alphaMask = alphaMask;
            pass.depthMask = depthMask;
            ++stats.stateChanges;
        }
        const GLuint texture = Texture(m.mainTexture());
        if (texture != pass.texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            pass.texture = texture;
            ++stats.stateChanges;
        }
        if (pass.vao != gm->vao) {
            glBindVertexArray(gm->vao);
            pass.vao = gm->vao;
            ++stats.stateChanges;
        }
        // The variant leaves out what this batch does not need: the texture lookup when Texture
        // gave the white one, the alpha test without its keyword, and the specular setting when
        // unlit. Batches that agree on these share one program.
        SceneVariant v;
        v.lit = m.shaderInfo().lit;
        v.fog = FogVariant(f);
        v.textured = texture != whiteTex;
        v.alphaTest = m.IsKeywordEnabled("_ALPHATEST_ON");
        if (v.lit) v.squarings = SpecularSquarings(m.GetFloat("_Glossiness"));
        // Unlit surfaces ignore the lights, so their instances go out in a single run.
        if (!v.lit) {
            DrawRun(b, m, *gm, v, 0, b.instanceCount, nullptr, stats);
            return;
        }
        // lights gathers the union of the run's light indices. Were the limit 8, a run holding 6
        // lights and meeting an instance with 3 new ones would be drawn as it is, and that
        // instance would open the next run; with 2 new ones it would still join.
        std::int16_t lights[kMaxSceneDrawLights];
        int count = 0;
        std::uint32_t runStart = 0;
        for (std::uint32_t k = 0; k < b.instanceCount; ++k) {
            const DrawInstance& inst = f.instances[b.firstInstance + k];
            // The instance's lights the run does not have yet; when they would take it past the
            // limit, the run so far is drawn and this instance starts the next one.
            std::int16_t added[kMaxLightsPerObject];
            int addedCount = 0;
            // A negative index ends an instance's list. Indices beyond the frame's lights or
            // kMaxPointLights are passed over, since DrawRun uses these values to index the
            // frame's list directly. Lights already in the run or repeated in the instance are not
            // counted twice.
            for (std::int16_t li : inst.lights) {
                if (li < 0) break;
                if (li >= static_cast<std::int16_t>(std::min<std::size_t>(f.pointLights.size(), kMaxPointLights))) continue;
                if (std::find(lights, lights + count, li) == lights + count &&
                    std::find(added, added + addedCount, li) == added + addedCount)
                    added[addedCount++] = li;
            }
            // The run ends before instance k, so it has k - runStart instances. If k is the run's
            // first instance that count is 0 and DrawRun returns without drawing.
            if (count + addedCount > kMaxSceneDrawLights) {
                v.pointLights = count;
                DrawRun(b, m, *gm, v, runStart, k - runStart, lights, stats);
                runStart = k;
                count = 0;
                for (std::int16_t li : inst.lights) {  // the instance's own lights, at most as many as fit
                    if (li < 0) break;
                    if (li < static_cast<std::int16_t>(std::min<std::size_t>(f.pointLights.size(), kMaxPointLights)) &&
                        std::find(lights, lights + count, li) == lights + count)
                        lights[count++] = li;
                }
                continue;
            }
            for (int q = 0; q < addedCount; ++q) lights[count++] = added[q];
        }
        v.pointLights = count;
        // The loop draws a run only when the next one begins, so the last run, often the whole
        // batch, is drawn here.
        DrawRun(b, m, *gm, v, runStart, b.instanceCount - runStart, lights, stats);
    }

    // Instances [first, first + count) of a batch with the variant `v`, lit by `lights`
    // (v.pointLights of them, indices into the frame's point lights).
    void DrawRun(const vq::DrawBatch& b, const Material& m, const GpuMesh& gm, const SceneVariant& v, std::uint32_t first,
                 std::uint32_t count, const std::int16_t* lights, RenderStats& stats) {
        // Issues one instanced draw. The order matters: the program is made current first, because
        // the frame's, the material's and the lights' uniforms all go to the current program.
        // DrawBatch has already bound the mesh's VAO, the texture and the blend state.
        if (count == 0) return;
        SceneProgram* p = ProgramFor(v);
        if (!p) return;
        if (pass.program != p) {
            glUseProgram(p->prog);
            pass.program = p;
            ++stats.stateChanges;
        }
        // A program keeps its uniforms between draws, so the frame's values go out once per
        // program and frame and the material's only when another material used the program in
        // between. The frame's must come first, as SetFrameUniforms clears the material.
        if (p->frameSet != frame) SetFrameUniforms(*p);
        if (p->material != &m) {
            p->material = &m;
            SetMaterialUniforms(*p, m, b.transparent, stats);
        }
        // The lights depend on the run rather than the material, so they are sent for each run.
        // Each light's range travels in the fourth component of its position.
        if (v.pointLights > 0) {
            float pos[kMaxSceneDrawLights * 4], col[kMaxSceneDrawLights * 4];
            for (int i = 0; i < v.pointLights; ++i) {
                const PointLightData& pl = sceneFrame->pointLights[static_cast<std::size_t>(lights[i])];
                const float lp[4] = {pl.position.x, pl.position.y, pl.position.z, pl.range};
                const float lc[4] = {pl.color.x, pl.color.y, pl.color.z, 0.0f};
                std::memcpy(&pos[i * 4], lp, sizeof lp);
                std::memcpy(&col[i * 4], lc, sizeof lc);
            }
            glUniform4fv(p->u.pointPos, v.pointLights, pos);
            glUniform4fv(p->u.pointColor, v.pointLights, col);
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        const GLsizei stride = sizeof(InstanceData);
        // GL 3.3 and ES 3.0 have no draw call that starts at a given instance, so the attribute
        // pointers are moved instead. For firstInstance 10 and first 2, base is 12 * 100 = 1200
        // bytes, and instance 0 of the draw reads from there.
        const std::size_t base = static_cast<std::size_t>(b.firstInstance + first) * sizeof(InstanceData);
        auto at = [&](std::size_t offset) { return reinterpret_cast<void*>(base + offset); };
        // A matrix takes one attribute location per column: the model matrix uses 4 to 7, 16 bytes
        // apart, and the normal matrix 8 to 10, 12 bytes apart from byte 64. The pointers are
        // recorded in the mesh's VAO and hold until its next run sets them anew.
        for (GLuint a = 0; a < 4; ++a)
            glVertexAttribPointer(4 + a, 4, GL_FLOAT, GL_FALSE, stride, at(a * 4 * sizeof(float)));
        for (GLuint a = 0; a < 3; ++a)
            glVertexAttribPointer(8 + a, 3, GL_FLOAT, GL_FALSE, stride,
                                  at(offsetof(InstanceData, normal) + a * 3 * sizeof(float)));
        glDrawElementsInstanced(GL_TRIANGLES, gm.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
        ++stats.drawCalls;
        ++stats.sceneDrawCalls;
        stats.instances += static_cast<int>(count);
        stats.triangles += static_cast<long long>(gm.indexCount / 3) * count;
    }

    // Expects p to be the current program. Values a material may lack get a neutral default: white
    // for the colour, 1 for the emission intensity.
    void SetMaterialUniforms(const SceneProgram& p, const Material& m, bool transparent, RenderStats& stats) {
        const Uniforms& u = p.u;
        Color c = m.HasProperty("_Color") ? m.color() : Color::White();
        glUniform4f(u.color, c.r, c.g, c.b, c.a);
        Vector2 sc = m.mainTextureScale(), of = m.mainTextureOffset();
        glUniform4f(u.mainST, sc.x, sc.y, of.x, of.y);
        const ShaderInfo& si = m.shaderInfo();
        const float gloss = std::clamp(m.GetFloat("_Glossiness"), 0.0f, 1.0f);
        glUniform1f(u.metallic, std::clamp(m.GetFloat("_Metallic"), 0.0f, 1.0f));
        glUniform1f(u.gloss, gloss);
        // Worked out once here because it is the same for every pixel of the material. Gloss 0
        // gives a shininess of 2^1 = 2, gloss 0.5 gives 2^6 = 64 and gloss 1 gives 2^11 = 2048.
        // For gloss 0.5 the other two values are 72 / 25.1327, about 2.86, and 0.675.
        const float shininess = std::exp2(gloss * 10.0f + 1.0f);
        glUniform3f(u.shade, shininess, (shininess + 8.0f) / 25.1327f, 0.35f + 0.65f * gloss);
        Vector3 em(0);
        // Emission stays zero unless the material is lit and has the keyword, whatever colour it
        // stores.
        if (si.lit && m.IsKeywordEnabled("_EMISSION")) {
            Color e = m.GetColor("_EmissionColor");
            float k = m.HasProperty("_EmissionIntensity") ? m.GetFloat("_EmissionIntensity") : 1.0f;
            em = Vector3(e.r, e.g, e.b) * k;
        }
        glUniform3fv(u.emission, 1, &em[0]);
        // Premultiplying is limited to blended batches: with blending off, multiplying by alpha
        // would merely darken the surface.
        glUniform1f(u.premultiply, transparent && WantsPremultiply(m, m.srcBlend()) ? 1.0f : 0.0f);
        glUniform1f(u.cutoff, m.IsKeywordEnabled("_ALPHATEST_ON") ? m.GetFloat("_Cutoff") : -1.0f);
        ++stats.stateChanges;
    }

    // What the sky's colour depends on (its tint and exposure only scale it): the key of the
    // baked cube map.
    struct SkyKey {
        // Five colours of three floats and four single values fill the 19 places; alpha is not
        // part of the sky's colour. The bytes are compared, which works because a float array has
        // no padding, and a difference in a single bit bakes the sky again.
        float v[19] = {};
        int size = 0;
        bool operator==(const SkyKey& o) const { return size == o.size && std::memcmp(v, o.v, sizeof v) == 0; }
    };
    struct SkyCube {
        // facesDone is both the count of finished faces and the next face to bake; the cube map is
        // sampled once it reaches 6. key says which sky the faces belong to.
        GLuint tex = 0, fbo = 0;
        int size = 0;
        SkyKey key;
        int facesDone = 0;
        bool unavailable = false;  // no renderable cube-map format here: the sky is drawn directly
    } skyCube;

    // The order of the names here is the order in which SetSkyColourUniforms reads the array, so
    // the two have to change together.
    static SkyKey SkyKeyOf(const Material& s, int size) {
        SkyKey k;
        int i = 0;
        for (const char* p : {"_TopColor", "_HorizonColor", "_BottomColor", "_NebulaColor1", "_NebulaColor2"}) {
            Color c = s.GetColor(p);
            k.v[i++] = c.r;
            k.v[i++] = c.g;
            k.v[i++] = c.b;
        }
        for (const char* p : {"_NebulaStrength", "_StarDensity", "_StarBrightness", "_StarSeed"}) k.v[i++] = s.GetFloat(p);
        k.size = size;
        return k;
    }

    // Used for the direct and the baked sky alike, and fed from the key rather than the material,
    // so what is drawn is exactly what the key describes. The program u belongs to must be
    // current.
    static void SetSkyColourUniforms(const SkyUniforms& u, const SkyKey& k) {
        glUniform3f(u.top, k.v[0], k.v[1], k.v[2]);
        glUniform3f(u.horizon, k.v[3], k.v[4], k.v[5]);
        glUniform3f(u.bottom, k.v[6], k.v[7], k.v[8]);
        glUniform3f(u.nebula1, k.v[9], k.v[10], k.v[11]);
        glUniform3f(u.nebula2, k.v[12], k.v[13], k.v[14]);
        glUniform1f(u.nebulaStrength, k.v[15]);
        glUniform1f(u.starDensity, k.v[16]);
        glUniform1f(u.starBrightness, k.v[17]);
        glUniform1f(u.seed, k.v[18]);
    }

    // Sets size to 0, which no wanted size equals (the least is 64), so the next change of key
    // builds the storage anew. The unavailable flag is left as it is.
    void FreeSkyCube() {
        if (skyCube.fbo) glDeleteFramebuffers(1, &skyCube.fbo);
        if (skyCube.tex) glDeleteTextures(1, &skyCube.tex);
        skyCube.fbo = skyCube.tex = 0;
        skyCube.size = 0;
        skyCube.facesDone = 0;
    }

    // Makes the cube map's storage at `size`: a float format where it can be drawn into (the sky
    // may be brighter than 1 before a fade's exposure), else 8 bits. False when neither works.
    bool MakeSkyCube(int size) {
        FreeSkyCube();
        glGenTextures(1, &skyCube.tex);
        glGenFramebuffers(1, &skyCube.fbo);
        glBindTexture(GL_TEXTURE_CUBE_MAP, skyCube.tex);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
        struct Format {
            GLenum internal, format, type;
        };
        // Desktop GL 3.3 can draw into the packed float format, while ES 3.0 needs an extension
        // for it, so the format is tried rather than assumed. The second pass replaces the storage
        // of the same texture with 8-bit texels, in which colours above 1 are cut off.
        for (Format fm : {Format{GL_R11F_G11F_B10F, GL_RGB, GL_HALF_FLOAT}, Format{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}}) {
            // A cube map can be sampled only when its six faces have storage of one size and
            // format, so they are all allocated now although they are filled over several frames.
            for (GLenum face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, static_cast<GLint>(fm.internal), size, size, 0,
                             fm.format, fm.type, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, skyCube.fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, skyCube.tex, 0);
            const bool complete = glGetError() == GL_NO_ERROR && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_FRAMEBUFFER, currentTarget);
            if (complete) {
                skyCube.size = size;
                return true;
            }
        }
        FreeSkyCube();
        return false;
    }

    // One face of the cube map drawn with the sky's colour, then the frame's target again.
    void BakeSkyFace(const SkyKey& key, int face, int w, int h) {
        // Relies on SkyPass having turned off blending, culling and depth writes and bound the
        // empty VAO. The program is not put back, because SkyPass chooses its own right after.
        glBindFramebuffer(GL_FRAMEBUFFER, skyCube.fbo);
        // The six face constants follow one another from positive X, so face 0 to 5 can be added;
        // kSkyBakeFS numbers its directions in the same order.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                               skyCube.tex, 0);
        glViewport(0, 0, skyCube.size, skyCube.size);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(skyBakeProg);
        SetSkyColourUniforms(skyBake, key);
        glUniform1i(skyBakeFace, face);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The rest of the sky pass needs the frame's own target, its full viewport and the depth
        // test, without which the sky would cover the opaque objects.
        glBindFramebuffer(GL_FRAMEBUFFER, currentTarget);
        glViewport(0, 0, w, h);
        glEnable(GL_DEPTH_TEST);
    }

    // One full-screen triangle at the far plane; depth tested, never writing depth. The sky's colour
    // depends on the view direction alone, so it is baked into a cube map (one face a frame, the
    // sky drawn directly until all six are there) and later frames only look it up: a software GL
    // spent a fifth of its frame on the sky's noise. A new sky or picture size bakes again.
    void SkyPass(const RenderFrame& f, const Matrix4& viewProj, int w, int h, RenderStats& stats) {
        // The sky goes after the opaque batches, so the depth test limits it to pixels they left
        // open. Its colours come from the cube map once that is complete and from the full
        // computation until then.
        if (!f.sky) return;
        const Material& s = *f.sky;
        Matrix4 inv = glm::inverse(viewProj);
        const float exposure = s.HasProperty("_Exposure") ? s.GetFloat("_Exposure") : 1.0f;
        const Color tint = s.HasProperty("_Tint") ? s.GetColor("_Tint") : Color::White();
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        // The corners come from gl_VertexID, so there are no attributes, yet core GL still wants a
        // vertex array bound for a draw.
        glBindVertexArray(emptyVao);
        // Texels as dense as the screen's pixels at its centre (projection[1][1] = 1 / tan(fov / 2)).
        const int size = std::clamp(static_cast<int>(std::ceil(static_cast<float>(h) * std::abs(f.projection[1][1]))), 64,
                                    std::min(maxCubeSize, 1024));
        // The size is part of the key, so a new window height or field of view bakes again if it
        // changes the size. With a 90 degree view, projection[1][1] is 1 and a height of 960 gives
        // 960 texels; at 60 degrees it is about 1.73, which would give 1663 and is held to 1024.
        const SkyKey key = SkyKeyOf(s, size);
        // Pictures drawn into textures (a few, rarely) draw their sky directly and leave the
        // screen's cube map alone.
        const bool cached = !skyCube.unavailable && !targetOverride;
        // New colours alone keep the storage and start again at face 0; the storage is remade just
        // for another size. A sky whose values change in each frame keeps starting over and is
        // thus drawn directly throughout.
        if (cached && !(skyCube.key == key)) {
            if (skyCube.size != size && !MakeSkyCube(size)) {
                skyCube.unavailable = true;
                Log::Info("render: the sky cannot be cached in a cube map here; it is drawn every frame");
            }
            skyCube.key = key;
            skyCube.facesDone = 0;
        }
        // For a sky that stays the same, frames one to five bake a face and draw directly. The
        // sixth bakes the last face, and the test below then already uses the cube map in that
        // frame.
        if (cached && !skyCube.unavailable && skyCube.facesDone < 6) {
            BakeSkyFace(key, skyCube.facesDone++, w, h);
            ++stats.drawCalls;
        }
        if (cached && !skyCube.unavailable && skyCube.facesDone == 6) {
            glUseProgram(skyCubeProg);
            glUniformMatrix4fv(skyCubeU.invViewProj, 1, GL_FALSE, &inv[0][0]);
            glUniform1f(skyCubeU.exposure, exposure);
            glUniform4f(skyCubeU.tint, tint.r, tint.g, tint.b, tint.a);
            // The cube map sits on unit 1, away from the 2D textures on unit 0. Unit 0 is made
            // active again because Texture and the passes bind to whichever unit is active.
            glUniform1i(skyCubeU.cube, 1);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_CUBE_MAP, skyCube.tex);
            glActiveTexture(GL_TEXTURE0);
        } else {
            glUseProgram(skyProg);
            glUniformMatrix4fv(sky.invViewProj, 1, GL_FALSE, &inv[0][0]);
            SetSkyColourUniforms(sky, key);
            glUniform1f(sky.exposure, exposure);
            glUniform4f(sky.tint, tint.r, tint.g, tint.b, tint.a);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
        ++stats.triangles;
    }

    // Camera-facing quads, depth tested, never writing depth; one draw per material run.
    void ParticlePass(const RenderFrame& f, const Matrix4& viewProj, RenderStats& stats) {
        // Leaves blending, colour mask and program changed; the overlay and EndFrame set what they
        // need themselves. The depth test is still on from the scene pass, so particles hide
        // behind solid objects.
        if (f.particleVertices.empty()) return;
        stats.particles = static_cast<int>(f.particleVertices.size() / 4);
        glUseProgram(particleProg);
        glUniformMatrix4fv(particle.viewProj, 1, GL_FALSE, &viewProj[0][0]);
        glUniform1i(particle.tex, 0);
        // The VAO comes first because it brings its own index buffer, which the
        // GL_ELEMENT_ARRAY_BUFFER upload below then writes to.
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        GLsizeiptr bytes = static_cast<GLsizeiptr>(f.particleVertices.size() * sizeof(ParticleVertex));
        if (bytes > particleCapacity) particleCapacity = std::max<GLsizeiptr>(bytes, particleCapacity * 2);
        // Fresh storage of the full capacity each frame, so the new vertices need not wait for the
        // GPU to finish with the old ones.
        glBufferData(GL_ARRAY_BUFFER, particleCapacity, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, f.particleVertices.data());
        const std::uint32_t quads = static_cast<std::uint32_t>(f.particleVertices.size() / 4);
        if (quads > particleIndexQuads) {
            // Room grows to at least twice the old count: from 100 quads, a frame with 101 gets
            // 200. Quad q uses vertices 4q to 4q + 3 as two triangles, so quad 1 has the indices
            // 4, 5, 6 and 4, 6, 7.
            std::uint32_t cap = std::max(quads, particleIndexQuads * 2);
            std::vector<std::uint32_t> idx;
            idx.reserve(static_cast<std::size_t>(cap) * 6);
            for (std::uint32_t q = 0; q < cap; ++q)
                idx.insert(idx.end(), {q * 4, q * 4 + 1, q * 4 + 2, q * 4, q * 4 + 2, q * 4 + 3});
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)),
                         idx.data(), GL_STATIC_DRAW);
            particleIndexQuads = cap;
        }
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Batches go out in the frame's order. A batch starting at vertex 8 begins with quad 2, so
        // its indices start at 2 * 6 * 4 = 48 bytes.
        for (const ParticleBatch& pb : f.particleBatches) {
            // A batch without a material is drawn as untextured dots that add their colour,
            // weighted by alpha, to the picture.
            BlendFactor src = BlendFactor::SrcAlpha, dst = BlendFactor::One;
            Color c = Color::White();
            GLuint tex = whiteTex;
            bool useTex = false;
            if (pb.material) {
                src = pb.material->srcBlend();
                dst = pb.material->dstBlend();
                if (pb.material->HasProperty("_Color")) c = pb.material->color();
                if (auto t = pb.material->mainTexture()) {
                    // If the texture is unusable, Texture returns the white one and useTex is
                    // still true, so the quads appear in plain colour rather than as dots. The
                    // name is bound below, as Texture does not bind the white one.
                    tex = Texture(t);
                    useTex = true;
                }
            }
            SetBlend(src, dst);
            glUniform4f(particle.color, c.r, c.g, c.b, c.a);
            glUniform1i(particle.useTex, useTex ? 1 : 0);
            glUniform1i(particle.premultiply, pb.material && WantsPremultiply(*pb.material, src) ? 1 : 0);
            glBindTexture(GL_TEXTURE_2D, tex);
            // The first vertex is a multiple of 4, so the index offset is exact.
            glDrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(pb.particleCount * 6), GL_UNSIGNED_INT,
                reinterpret_cast<void*>(static_cast<std::size_t>(pb.firstVertex / 4) * 6 * sizeof(std::uint32_t)));
            ++stats.drawCalls;
            stats.triangles += static_cast<long long>(pb.particleCount) * 2;
        }
    }

    // On top of everything, in screen pixels.
    void OverlayPass(const DrawList2D& overlay, int w, int h, RenderStats& stats) {
        // Draws the commands in list order, later ones on top, merging neighbours where the result
        // is the same. The caller's vertices and indices are uploaded whole once, and each command
        // is a range of the indices.
        if (overlay.commands.empty() || overlay.vertices.empty()) return;
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        SetBlend(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
        // The three programs get the screen size up front, as the commands may switch among them
        // in any order. The loop ends with program 2 in use, which is the value boundKind starts
        // from below; reordering the programs means changing both.
        for (int k = 0; k < 3; ++k) {
            glUseProgram(overlayProgs[k]);
            glUniform2f(overlayU[k].screen, static_cast<float>(w), static_cast<float>(h));
            glUniform1i(overlayU[k].tex, 0);
        }
        glBindVertexArray(overlayVao);
        glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(overlay.vertices.size() * sizeof(Vertex2D)),
                     overlay.vertices.data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(overlay.indices.size() * sizeof(std::uint32_t)),
                     overlay.indices.data(), GL_STREAM_DRAW);
        // Adjacent commands that draw with the same texture, mode and clip and whose indices follow
        // on go out as one draw (a run of plain panels, the glyphs of neighbouring labels).
        auto sameState = [](const DrawCmd2D& a, const DrawCmd2D& b) {
            // With clipping off in both commands, their rectangles are not compared, since they
            // have no effect.
            if (a.texture != b.texture || a.alphaTexture != b.alphaTexture || a.scissor != b.scissor) return false;
            return !a.scissor || (a.scissorX == b.scissorX && a.scissorY == b.scissorY && a.scissorW == b.scissorW &&
                                  a.scissorH == b.scissorH);
        };
        const std::size_t n = overlay.commands.size();
        // Starting values that match no real texture, scissor state or width, so the first command
        // that needs one of them sets it.
        GLuint boundTex = ~0u;
        int boundKind = 2, scissorOn = -1;  // the coverage program is the one in use
        int sx = 0, sy = 0, sw = -1, sh = -1;
        for (std::size_t i = 0; i < n;) {
            const DrawCmd2D& cmd = overlay.commands[i];
            std::uint32_t count = cmd.indexCount;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                const DrawCmd2D& next = overlay.commands[j];
                // Only ranges that touch may merge. Commands at index 0 with 6 and at index 6 with
                // 12 become one draw of 18; a next command at index 24 leaves a gap and starts a
                // draw of its own.
                if (!sameState(cmd, next) || next.firstIndex != cmd.firstIndex + count) break;
                count += next.indexCount;
            }
            stats.overlayCommands += static_cast<int>(j - i);
            // Moved on before the checks below, so that their continue statements skip the merged
            // group instead of looping on it.
            i = j;
            if (count == 0) continue;
            // Added as size_t, because the sum of two 32-bit values could wrap round and pass the
            // test. Reading past the end of the index buffer would be undefined in GL.
            if (static_cast<std::size_t>(cmd.firstIndex) + count > overlay.indices.size()) {
                Log::WarnOnce("render.overlay.range", "An overlay command reaches past its index list; skipped");
                continue;
            }
            if (cmd.scissor) {
                // An empty clip shows nothing, and glScissor reports an error for a negative size,
                // so the group is dropped before GL state is touched.
                if (cmd.scissorW <= 0 || cmd.scissorH <= 0) continue;
                if (scissorOn != 1) glEnable(GL_SCISSOR_TEST), scissorOn = 1, ++stats.stateChanges;
                if (cmd.scissorX != sx || cmd.scissorY != sy || cmd.scissorW != sw || cmd.scissorH != sh) {
                    glScissor(cmd.scissorX, cmd.scissorY, cmd.scissorW, cmd.scissorH);
                    sx = cmd.scissorX, sy = cmd.scissorY, sw = cmd.scissorW, sh = cmd.scissorH;
                    ++stats.stateChanges;
                }
            } else if (scissorOn != 0) {
                glDisable(GL_SCISSOR_TEST);
                scissorOn = 0;
                ++stats.stateChanges;
            }
            const GLuint tex = Texture(cmd.texture);
            // A missing or unusable texture is plain white: the colour alone, no lookup.
            const int kind = tex == whiteTex ? 0 : cmd.alphaTexture ? 2 : 1;
            if (kind != boundKind) {
                glUseProgram(overlayProgs[kind]);
                boundKind = kind;
                ++stats.stateChanges;
            }
            // The plain program samples nothing, so its commands leave the bound texture alone,
            // and a textured command after a run of panels can reuse it.
            if (kind != 0 && tex != boundTex) {
                glBindTexture(GL_TEXTURE_2D, tex);
                boundTex = tex;
                ++stats.stateChanges;
            }
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<std::size_t>(cmd.firstIndex) * sizeof(std::uint32_t)));
            ++stats.drawCalls;
            stats.triangles += count / 3;
        }
        // Needed before EndFrame: glBlitFramebuffer honours the scissor, and the resolve would
        // otherwise copy just the last command's rectangle.
        glDisable(GL_SCISSOR_TEST);
    }

    // Default state again, and the multisampled target resolved into the plain one.
    void EndFrame(int w, int h) {
        // Runs after the last pass, whether or not there was a camera or an overlay, so the masks
        // and blending are known again for code that draws or clears next.
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        // A resolve is due only if this frame went into the multisampled target, not into a
        // texture or the window. The two rectangles must be the same size for a multisampled
        // source. Depth is not copied, as nothing reads it later; afterwards fbo holds the picture
        // for BlitToDefault and ReadPixels.
        if (!targetOverride && !lastFrameInWindow && DrawTarget() != fbo) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }

    // Runs at the end of Render, when no pass still holds an entry. The maps are walked on each
    // 120th frame, so an item goes at the first such frame more than 300 after its last use: one
    // last used in frame 10 survives 120 and 240 and is freed in 360. If needed again it is
    // uploaded again.
    void Evict() {
        // Meshes and textures unused for a while are gone or forgotten: free their GPU copies.
        if (frame % 120 != 0) return;
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (frame - it->second.lastUsed > 300) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        // Age does not count for render targets: their picture exists on the GPU alone and could
        // not be uploaded again, so they stay as long as their texture lives.
        for (auto it = targets.begin(); it != targets.end();) {
            if (it->second.source.expired()) {
                FreeTarget(it->second);
                it = targets.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.source.expired() || frame - it->second.lastUsed > 300) {
                glDeleteTextures(1, &it->second.tex);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// Impl is defined in this source file, and a unique_ptr needs the complete type to destroy it, so
// the constructor and destructor are compiled here.
GlRenderer::GlRenderer() = default;
GlRenderer::~GlRenderer() = default;

// False before Init and after an Init that failed, since impl_ then exists but ok was not set.
bool GlRenderer::ready() const { return impl_ && impl_->ok; }

// Looks for the names anywhere in the string, matching case, because drivers add details around
// them: "llvmpipe (LLVM, 256 bits)" counts as software.
bool IsSoftwareRenderer(std::string_view glRenderer) {
    for (std::string_view name : {"llvmpipe", "softpipe", "SwiftShader", "swrast"})
        if (glRenderer.find(name) != std::string_view::npos) return true;
    return false;
}

// Does nothing before Init has made impl_, so it has to be called afterwards. The new count is
// applied when the next offscreen frame reaches EnsureTarget.
void GlRenderer::SetSamples(int n) {
    if (!impl_) return;
    if (n < 0) {
        // Multisampling is nearly free on a GPU; a software rasteriser pays for every sample on the
        // CPU (4 samples made its frame 1.7 times as dear), so there the frame goes without.
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // An unavailable renderer string becomes empty, matches no software name and so gets 4.
        n = IsSoftwareRenderer(r ? r : "") ? 0 : 4;
    }
    // Holds the request to 0 to 16; EnsureTarget lowers it further to the driver's limit. A count
    // of 1 means no multisampling, since the tests ask for more than 1.
    impl_->samples = std::clamp(n, 0, 16);
}
// The setting the offscreen target was last built with, 0 until there is one; requestedSamples can
// differ from it until the next frame is drawn offscreen.
int GlRenderer::samples() const { return impl_ ? impl_->fbSamples : 0; }
int GlRenderer::requestedSamples() const { return impl_ ? impl_->samples : 0; }

// glGetString returns null when it fails, for instance without a current context, and a question
// mark then takes its place.
std::string GlRenderer::glVersion() const {
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return fmt::format("{} ({})", v ? v : "?", r ? r : "?");
}

// Builds what does not depend on the scene. A current context is required. On failure it returns
// false with the message in error and ok unset, so Render and the readers refuse to work; what was
// made so far is freed with impl_.
bool GlRenderer::Init(std::string* error) {
    impl_ = std::make_unique<Impl>();
    Impl& I = *impl_;
    // The plainest lit variant is built now, so a GL that cannot build the scene shader fails here.
    const SceneVariant plain;
    if (!I.ProgramFor(plain, error)) return false;
    // Each link is tried only if the one before succeeded, so error keeps the first failure's
    // message and a 0 is handed down the chain. That is why testing the last program is enough.
    I.skyProg = Link(kSkyVS, kSkyFS, error);
    I.skyBakeProg = I.skyProg ? Link(kSkyVS, kSkyBakeFS, error) : 0;
    I.skyCubeProg = I.skyBakeProg ? Link(kSkyVS, kSkyCubeFS, error) : 0;
    I.particleProg = I.skyCubeProg ? Link(kParticleVS, kParticleFS, error) : 0;
    I.overlayProgs[0] = I.particleProg ? Link(kOverlayVS, kOverlayPlainFS, error) : 0;
    I.overlayProgs[1] = I.overlayProgs[0] ? Link(kOverlayVS, kOverlayTexturedFS, error) : 0;
    I.overlayProgs[2] = I.overlayProgs[1] ? Link(kOverlayVS, kOverlayCoverageFS, error) : 0;
    if (!I.overlayProgs[2]) return false;
    auto SU = [&](const char* n) { return glGetUniformLocation(I.skyProg, n); };
    I.sky = {SU("uInvViewProj"),    SU("uTop"),     SU("uHorizon"),        SU("uBottom"),
             SU("uNebula1"),        SU("uNebula2"), SU("uNebulaStrength"), SU("uStarDensity"),
             SU("uStarBrightness"), SU("uSeed"),    SU("uExposure"),       SU("uTint")};
    auto BU = [&](const char* n) { return glGetUniformLocation(I.skyBakeProg, n); };
    // By position again: the three -1 entries are invViewProj, exposure and tint. The bake stores
    // the sky before those are applied, and the matrix is set once below.
    I.skyBake = {-1,          BU("uTop"),     BU("uHorizon"),        BU("uBottom"),
                 BU("uNebula1"), BU("uNebula2"), BU("uNebulaStrength"), BU("uStarDensity"),
                 BU("uStarBrightness"), BU("uSeed"), -1, -1};
    I.skyBakeFace = BU("uFace");
    {
        // The bake's faces take their directions from the pixel; the shared vertex stage's view
        // direction goes unused there, computed from the identity rather than from zeros.
        const Matrix4 identity(1.0f);
        glUseProgram(I.skyBakeProg);
        glUniformMatrix4fv(BU("uInvViewProj"), 1, GL_FALSE, &identity[0][0]);
    }
    auto CU = [&](const char* n) { return glGetUniformLocation(I.skyCubeProg, n); };
    I.skyCubeU = {CU("uInvViewProj"), CU("uSkyCube"), CU("uExposure"), CU("uTint")};
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &I.maxCubeSize);
    // Desktop GL samples across cube faces only when asked (ES 3.0 always does).
    if (epoxy_is_desktop_gl()) glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    auto PU = [&](const char* n) { return glGetUniformLocation(I.particleProg, n); };
    I.particle = {PU("uViewProj"), PU("uTex"), PU("uColor"), PU("uUseTex"), PU("uPremultiply")};
    for (int k = 0; k < 3; ++k)
        I.overlayU[k] = {glGetUniformLocation(I.overlayProgs[k], "uScreen"), glGetUniformLocation(I.overlayProgs[k], "uTex")};
    glGenBuffers(1, &I.instanceVbo);
    glGenVertexArrays(1, &I.emptyVao);
    glGenVertexArrays(1, &I.particleVao);
    glGenBuffers(1, &I.particleVbo);
    glGenBuffers(1, &I.particleIbo);
    // Position, uv and colour become locations 0, 1 and 2, as kParticleVS declares them.
    SetUpStreamVao(I.particleVao, I.particleVbo, I.particleIbo, sizeof(ParticleVertex),
                   {{3, GL_FLOAT, GL_FALSE, offsetof(ParticleVertex, position)},
                    {2, GL_FLOAT, GL_FALSE, offsetof(ParticleVertex, uv)},
                    {4, GL_FLOAT, GL_FALSE, offsetof(ParticleVertex, color)}});
    glGenVertexArrays(1, &I.overlayVao);
    glGenBuffers(1, &I.overlayVbo);
    glGenBuffers(1, &I.overlayIbo);
    // The colour here is four bytes, and GL_TRUE normalises them: 255 reaches the shader as 1.0.
    SetUpStreamVao(I.overlayVao, I.overlayVbo, I.overlayIbo, sizeof(Vertex2D),
                   {{2, GL_FLOAT, GL_FALSE, offsetof(Vertex2D, x)},
                    {2, GL_FLOAT, GL_FALSE, offsetof(Vertex2D, u)},
                    {4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex2D, r)}});
    glBindVertexArray(0);
    glGenTextures(1, &I.whiteTex);
    glBindTexture(GL_TEXTURE_2D, I.whiteTex);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // GL's default minifying filter expects mipmaps, and this texture has one level, so without
    // this it would count as incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Set last, so ready() turns true only when everything above exists.
    I.ok = true;
    return true;
}

// Without a camera, the frame is just the clear colour and the overlay. With one, the order of the
// passes carries meaning: opaque objects fill the depth buffer, the sky takes the open pixels, and
// blended surfaces and particles go over both.
void GlRenderer::Render(const RenderFrame& f, const DrawList2D* overlay) {
    if (!ready()) return;
    auto t0 = std::chrono::steady_clock::now();
    Impl& I = *impl_;
    // Raised before drawing, so that programs set up in the last call count as stale and textures
    // and meshes used now get the new number for Evict.
    ++I.frame;
    stats_ = {};
    // A frame of zero or negative size is drawn as one pixel, because framebuffer storage cannot
    // have a negative size and would be incomplete at zero.
    const int w = std::max(1, f.width), h = std::max(1, f.height);
    I.BeginFrame(f, w, h);
    stats_.culledObjects = f.culledObjects;

    if (f.hasCamera) {
        const Matrix4 viewProj = f.projection * f.view;
        // Batches come sorted: every opaque one before the first blended one.
        std::size_t firstBlended = f.batches.size();
        for (std::size_t i = 0; i < f.batches.size(); ++i)
            if (f.batches[i].transparent) {
                firstBlended = i;
                break;
            }
        // Instances and scene uniforms come before the first batch: DrawRun reads the buffer and
        // sceneFrame without checking that they are set.
        I.UploadInstances(f);
        I.SetSceneUniforms(f, viewProj);
        I.UseScenePass(stats_);
        I.DrawOpaqueFrontToBack(f, firstBlended, stats_);
        I.SkyPass(f, viewProj, w, h, stats_);             // fills what the opaque pass left at the far plane
        // The sky pass left its own program, VAO, culling and depth mask in place, so the scene
        // state is set again and pass forgotten.
        I.UseScenePass(stats_);
        I.DrawBatches(f, firstBlended, f.batches.size(), stats_);  // transparent, back to front
        I.ParticlePass(f, viewProj, stats_);
    }
    if (overlay) I.OverlayPass(*overlay, w, h, stats_);
    I.EndFrame(w, h);
    I.Evict();
    // The time this thread spent issuing calls. The GPU may still be working on the frame, unless
    // the GL itself runs on the CPU and does its work within the calls.
    stats_.cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Draws a frame into a texture marked as a render target; other textures and empty sizes are
// ignored. The override steers BeginFrame, SkyPass and EndFrame, and must be back at 0 before the
// next screen frame. It uses Render itself, so it must not be called from inside a Render call.
void GlRenderer::RenderToTexture(const RenderFrame& frame, const TexturePtr& target) {
    if (!ready() || !target || !target->renderTarget || target->width <= 0 || target->height <= 0) return;
    Impl& I = *impl_;
    Impl::GpuTarget* g = I.TargetFor(target);
    if (!g) return;
    // Render resets the statistics, so the screen frame's are put back afterwards and a picture
    // drawn between frames does not replace them.
    const RenderStats kept = stats_;
    // The frame must have been built at the texture's size (BuildRenderFrame with its width and height).
    I.targetOverride = g->fbo;
    Render(frame, nullptr);
    I.targetOverride = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    stats_ = kept;
}

// A request, checked at each frame: with multisampling on or a window without enough depth bits,
// frames still go offscreen. Before Init there is nothing to store it in and the call has no
// effect.
void GlRenderer::SetDrawToWindow(bool on) {
    if (impl_) impl_->drawToWindow = on;
}
bool GlRenderer::drawsToWindow() const { return impl_ && impl_->DrawsIntoWindow(); }

// Copies the finished offscreen frame to the window. There is nothing to do when the frame was
// drawn there directly or no offscreen target exists yet. With multisampling the source is the
// resolved framebuffer, so EndFrame must have run.
void GlRenderer::BlitToDefault(int w, int h) {
    if (!ready() || !impl_->fbo || impl_->lastFrameInWindow) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // At equal size the pixels are copied exactly; at another size the picture is stretched to w ×
    // h with smoothing, without keeping its proportions.
    glBlitFramebuffer(0, 0, impl_->fbW, impl_->fbH, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                      (w == impl_->fbW && h == impl_->fbH) ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {
// GL's rows start at the bottom; pictures are stored top row first.
void FlipRows(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& rgba, int w, int h) {
    // The rows go to a second buffer, so none is overwritten before it is read. With h = 3, output
    // row 0 comes from input row 2, 1 from 1 and 2 from 0. raw has to hold w * h * 4 bytes.
    rgba.resize(raw.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4u;
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[static_cast<std::size_t>(y) * row], &raw[static_cast<std::size_t>(h - 1 - y) * row], row);
}
}  // namespace

// Works only for textures that RenderToTexture has drawn to; for others the map has no live
// framebuffer and the result is false with rgba untouched. The owner check rejects an entry left
// by a freed texture at the same address.
bool GlRenderer::ReadTexture(const TexturePtr& target, std::vector<std::uint8_t>& rgba) {
    if (!ready() || !target) return false;
    auto it = impl_->targets.find(target.get());
    if (it == impl_->targets.end() || !it->second.fbo || it->second.source.lock() != target) return false;
    const int w = it->second.w, h = it->second.h;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    // glReadPixels takes from the read framebuffer, so the texture's own one is bound there and
    // the default framebuffer is put back afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, it->second.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    FlipRows(raw, rgba, w, h);
    return true;
}

// Reads the last offscreen frame, top row first, and reports its size through w and h. False after
// a frame drawn straight into the window, since fbo would then hold an older picture or none; the
// outputs are left unchanged in that case.
bool GlRenderer::ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) {
    if (!ready() || !impl_->fbo || impl_->lastFrameInWindow) return false;
    w = impl_->fbW;
    h = impl_->fbH;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    rgba.resize(raw.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4u;
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[static_cast<std::size_t>(y) * row], &raw[static_cast<std::size_t>(h - 1 - y) * row], row);
    return true;
}

// Expects tightly packed RGBA with the top row first, as ReadPixels and ReadTexture give it. A
// buffer that is too short for the size is refused before anything is read from it; a longer one
// is cut to size.
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int w, int h, std::string* error) {
    if (w <= 0 || h <= 0 || rgba.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u) {
        if (error) *error = "no picture to write";
        return false;
    }
    // Screenshots are opaque: the frame's alpha only says how blending went.
    std::vector<std::uint8_t> opaque(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u));
    // Alpha is the fourth byte of a pixel, so the loop visits bytes 3, 7, 11 and so on. It works
    // on the copy, and the caller's pixels keep their alpha.
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    // The last argument is the length of a row in bytes, here without padding. stb returns 0 when
    // the file cannot be written.
    if (!stbi_write_png(path.c_str(), w, h, 4, opaque.data(), w * 4)) {
        if (error) *error = fmt::format("cannot write '{}'", path);
        return false;
    }
    return true;
}

}  // namespace vq
