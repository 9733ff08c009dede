#include "Mathf.h"

#include <bit>
#include <cfenv>
#include <cstdint>

namespace vq {

Color Color::Lerp(const Color& a, const Color& b, float t) {
    t = Mathf::Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace Mathf {

float Round(float v) {
    // nearbyint follows the current rounding mode, which is round-half-to-even unless someone changed it.
    if (std::fegetround() == FE_TONEAREST) return std::nearbyint(v);
    // std::round sends ties away from zero, so the next line redoes them on the half value: 2.5
    // gives 3, then 2 * round(1.25) = 2, while 3.5 gives 2 * round(1.75) = 4.
    float r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5f) r = 2.0f * std::round(v / 2.0f);
    return r;
}

int RoundToInt(float v) { return static_cast<int>(Round(v)); }

float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // The cubic has zero slope at both ends, so motion starts and stops gently; t = 0.25 becomes
    // 0.15625.
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

float MoveTowards(float current, float target, float maxDelta) {
    // Returning target itself ends the motion exactly and prevents overshoot. A negative maxDelta
    // moves away from target.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

// Floor, unlike truncation, wraps negatives upwards: Repeat(-30, 360) is -30 + 360 = 330. The
// clamp absorbs rounding error at the ends; length must be positive.
float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }

// Folds a sawtooth of twice the length into a triangle: PingPong(7, 5) is 5 - |7 - 5| = 3.
float PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}

// The signed shorter turn, at most 180 either way: 350 to 10 gives 20, and 10 to 350 gives 340 -
// 360 = -20.
float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
    float d = DeltaAngle(current, target);
    if (-maxDelta < d && d < maxDelta) return target;
    // The goal is restated as current + d so that the step takes the short way. The result is not
    // wrapped: from 350 towards 10 by 5 the goal is 370 and the answer 355.
    return MoveTowards(current, current + d, maxDelta);
}

float LerpAngle(float a, float b, float t) {
    float d = Repeat(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return a + d * Clamp01(t);
}

// A critically damped spring, stepped with an approximation of its exact decay so that large time
// steps stay stable. With a deltaTime of zero, current comes back essentially unchanged.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance the spring sees limits its speed; target is then moved to match, so
    // the far goal does not pull harder.
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True when the step has reached or passed the real goal, which is kept in original because
    // target may have been shifted. The value snaps there and velocity becomes zero.
    if ((original - current > 0.0f) == (out > original)) {
        out = original;
        velocity = (out - original) / std::max(deltaTime, 1e-6f);
    }
    return out;
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance) {
    Vector3 d = target - current;
    float len = glm::length(d);
    // The zero test matters when maxDistance is negative: without it, equal points would divide by
    // zero.
    if (len <= maxDistance || len == 0.0f) return target;
    return current + d / len * maxDistance;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * Clamp01(t); }

Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                   float deltaTime, float maxSpeed) {
    Vector3 out;
    // Each axis is damped alone, so maxSpeed bounds every component rather than the vector's
    // length.
    for (int i = 0; i < 3; ++i)
        out[i] = SmoothDamp(current[i], target[i], velocity[i], smoothTime, deltaTime, maxSpeed);
    return out;
}

Quaternion AngleAxis(float degrees, const Vector3& axis) {
    // The unit axes the game turns about need no normalising (x / 1 is x: the same result).
    if (glm::dot(axis, axis) == 1.0f) return glm::angleAxis(degrees * Deg2Rad, axis);
    float len = glm::length(axis);
    if (len == 0.0f) return Identity();
    return glm::angleAxis(degrees * Deg2Rad, axis / len);
}

Quaternion Euler(float x, float y, float z) {
    // No turn at all (a pose that levels its model every frame): the product below of three
    // identities, bit for bit. Only +0 counts: a -0 angle gives a -0 component.
    if ((std::bit_cast<std::uint32_t>(x) | std::bit_cast<std::uint32_t>(y) | std::bit_cast<std::uint32_t>(z)) == 0)
        return Identity();
    // Applied to a vector: roll about z first, then pitch about x, then yaw about y.
    return AngleAxis(y, {0, 1, 0}) * AngleAxis(x, {1, 0, 0}) * AngleAxis(z, {0, 0, 1});
}

static float Wrap360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360, which must read as 0.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

Vector3 ToEuler(const Quaternion& qIn) {
    Quaternion q = glm::normalize(qIn);
    // Rotation matrix of R = Ry * Rx * Rz; read the angles back from its elements.
    glm::mat3 m = glm::mat3_cast(q);
    // glm is column-major: m[col][row].
    float sx = -m[2][1];  // row 1, col 2 = -sin(x)
    // Rounding can push the element slightly past 1, where asin would return NaN.
    sx = Clamp(sx, -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    // Beyond about 89.7 degrees of pitch cos(x) nearly vanishes, and with it both arguments of
    // each atan2 below.
    if (std::fabs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold the roll into the yaw.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    return {Wrap360(x * Rad2Deg), Wrap360(y * Rad2Deg), Wrap360(z * Rad2Deg)};
}

Quaternion LookRotation(const Vector3& forwardIn, const Vector3& upwards) {
    float len = glm::length(forwardIn);
    if (len < 1e-6f) return Identity();
    Vector3 f = forwardIn / len;
    Vector3 r = glm::cross(upwards, f);
    // The cross product also vanishes when upwards is zero. The z axis is tried first, then x in
    // case forward lies along z.
    if (glm::length(r) < 1e-6f) {
        // Looking straight along the up vector: pick any right axis.
        r = glm::cross(Vector3(0, 0, 1), f);
        if (glm::length(r) < 1e-6f) r = glm::cross(Vector3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) { return glm::slerp(a, b, Clamp01(t)); }

float Angle(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, hence the absolute value; the cap keeps acos in its domain.
    float d = std::min(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    // Angles below roughly 0.16 degrees count as zero, so RotateTowards finishes there instead of
    // dividing by a tiny angle.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Rad2Deg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    return glm::slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

}  // namespace Mathf
}  // namespace vq
