#pragma once
// The camera: a perspective view from its object's transform (looking along +z, y up). Screen
// points are pixels with the origin at the bottom-left; a screen point's z is the distance in front
// of the camera along its forward axis.
#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/render/Texture.h"

namespace vq {

enum class CameraClearFlags : std::uint8_t { Skybox, SolidColor, Depth, Nothing };

struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1};
    Vector3 GetPoint(float d) const { return origin + direction * d; }
};

class Camera : public Behaviour {
public:
    Camera();
    ~Camera() override;

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0};
    float depth = 0;            // higher draws later; the renderer draws the main camera only
    unsigned cullingMask = 0xFFFFFFFFu;  // layers drawn (bit i: layer i), see Layers::Mask
    // When set (a render target, Texture2D::CreateRenderTarget), the camera draws into it before the
    // screen is drawn, at the texture's size; such a camera is never the main camera.
    TexturePtr targetTexture;

    // The first enabled camera on an active object tagged "MainCamera"; failing that, the first
    // enabled camera; null when there is none. Cameras with a target texture are left out.
    static Camera* main();

    // Size of the screen the camera renders to: Screen::width/height unless overridden (offscreen
    // renders of other sizes set it for the duration of the render).
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;
    void SetTargetSize(int w, int h) { targetW_ = w; targetH_ = h; }

    Matrix4 worldToCameraMatrix() const;
    Matrix4 projectionMatrix() const;  // OpenGL clip space (z in -1..1)

    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Ray ScreenPointToRay(const Vector2& screen) const;

private:
    int targetW_ = 0, targetH_ = 0;
};

}  // namespace vq
