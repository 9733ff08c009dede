#pragma once
// The frame clock. The engine writes these once per frame (and around fixed steps); everyone reads.
namespace vq {

struct Time {
    static inline float deltaTime = 0.0f;           // scaled frame time (capped), fixedDeltaTime in FixedUpdate
    static inline float unscaledDeltaTime = 0.0f;   // real frame time (capped)
    static inline float time = 0.0f;                // scaled seconds since start
    static inline float unscaledTime = 0.0f;        // real seconds since start, frame-stepped
    static inline float realtimeSinceStartup = 0.0f;
    static inline float fixedDeltaTime = 0.02f;
    static inline float fixedTime = 0.0f;
    static inline float timeScale = 1.0f;
    static inline float maximumDeltaTime = 1.0f / 3.0f;
    static inline int frameCount = 0;
    static inline int targetFrameRate = -1;         // -1: as fast as the platform likes
    static inline int vSyncCount = 1;
    static inline bool inFixedTimeStep = false;
    // Headless runs: real time is the fixed step's too, and work handed to other threads is waited
    // for where it was asked, so that a run repeats exactly (log lines included).
    static inline bool realtimeIsStepped = false;
    // Full-precision copies: hour-long runs must not drift.
    static inline double timeAsDouble = 0.0;
    static inline double unscaledTimeAsDouble = 0.0;
    static inline double realtimeAsDouble = 0.0;
};

}  // namespace vq
