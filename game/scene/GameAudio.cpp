#include "game/scene/GameAudio.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <string_view>

#include "game/audio/GameAudioIntegration.h"
#include "game/audio/AudioManager.h"
#include "game/run/GameManager.h"
#include "platform/core/MainLoopJobs.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Format.h"
#include "platform/core/AssetCache.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "game/audio/SoundRecipes.h"

namespace scene {

namespace {
// For a mixer that plays nothing (headless runs, the verifier): silent clips of the effects' true
// lengths, without synthesising a sample.
const std::map<std::string, vq::AudioClipPtr>& SilentGameEffects() {
    static const auto* effects = [] {
        auto* m = new std::map<std::string, vq::AudioClipPtr>;
        for (const auto& name : GameSoundNames()) (*m)[name] = vq::synth::RenderSilence(GameSoundRecipe(name));
        return m;
    }();
    return *effects;
}
}  // namespace

const std::map<std::string, vq::AudioClipPtr>& GameEffects() {
    // Asked on every call, so effects fetched after an audible module is installed are the
    // rendered ones, while clips handed out earlier stay silent. With no module at all the effects
    // are rendered.
    if (const vq::AudioModule* module = vq::AudioModule::Current(); module && !module->audible())
        return SilentGameEffects();
    // Never destroyed: behaviours of the last scene may still hold clips while the process exits.
    static const auto* effects = [] {
        // Each effect on a thread of its own: the longest (the explosion) sets the time, about
        // 3 ms instead of 11 for all of them one after another.
        std::vector<std::pair<std::string, std::future<vq::AudioClipPtr>>> renders;
        for (const auto& name : GameSoundNames())
            renders.emplace_back(name, std::async(vq::kAsyncLaunch, [name] { return RenderGameSound(name); }));
        auto* m = new std::map<std::string, vq::AudioClipPtr>;
        // Every render is launched before the first get(), which blocks; only this thread writes
        // to the map, so it needs no lock.
        for (auto& [name, f] : renders) (*m)[name] = f.get();
        return m;
    }();
    return *effects;
}

vq::AudioClipPtr GameEffect(const std::string& name) {
    auto it = GameEffects().find(name);
    return it == GameEffects().end() ? nullptr : it->second;
}

MusicLibrary& MusicLibrary::Shared() {
    static MusicLibrary library;
    // The static makes the registration happen once, on the first call; the library is static too,
    // so the callback needs no capture.
    static const int sweep = vq::AssetCache::Register([](vq::UnloadReport& r) { library.DropUnused(r); });
    (void)sweep;
    return library;
}

void MusicLibrary::DropUnused(vq::UnloadReport& r) {
    std::lock_guard lock(mutex_);
    vq::AssetCache::SweepMap(done_, vq::AssetKind::Clip, r, [this](const vq::AudioClip& c) {
        // Forgotten as asked for too: the next request renders the track again.
        std::erase(requested_, c.name());
        return c.floatData().size_bytes() + c.int16Data().size_bytes();
    });
}

// The flag is set under the mutex so that the worker cannot miss it between testing its condition
// and falling asleep. The join waits for a track already being rendered, while queued ones are
// dropped.
MusicLibrary::~MusicLibrary() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

vq::AudioClipPtr MusicLibrary::StandIn(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& clip = standIns_[name];
    // Two channels of 4410 samples at 44100 Hz make 4410 / 44100 = 0.1 s. The loader later
    // compares this clip by pointer, so each name must keep a single one.
    if (!clip) clip = vq::AudioClip::FromInt16(name, 2, 44100, std::vector<std::int16_t>(2 * 4410, 0));
    return clip;
}

void MusicLibrary::Request(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        // Names stay in requested_ after their track is finished, so a repeated request costs
        // nothing; only DropUnused removes them.
        if (std::find(requested_.begin(), requested_.end(), name) != requested_.end()) return;
        requested_.push_back(name);
        queue_.push_back(name);
        // Without threads each request posts one main loop job that renders one track. Otherwise
        // the first request starts the worker, which blocks on the mutex until this scope ends.
        if constexpr (!vq::kThreadsAvailable)
            vq::PostMainLoopJob([this] { RenderQueued(); });
        else if (!worker_.joinable())
            worker_ = std::thread([this] { Work(); });
    }
    changed_.notify_all();
}

bool MusicLibrary::Requested(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return std::find(requested_.begin(), requested_.end(), name) != requested_.end();
}

vq::AudioClipPtr MusicLibrary::Ready(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = done_.find(name);
    return it == done_.end() ? nullptr : it->second;
}

vq::AudioClipPtr MusicLibrary::Wait(const std::string& name) {
    Request(name);
    std::unique_lock lock(mutex_);
    if constexpr (!vq::kThreadsAvailable) {
        // With no worker to wait for, the caller renders the queue itself, oldest first, until its
        // track is done. RenderQueued takes the mutex, so it must be released around the call.
        while (!done_.count(name) && !queue_.empty()) {
            lock.unlock();
            RenderQueued();
            lock.lock();
        }
    }
    // Shutdown also ends the wait, in which case the result can be empty.
    changed_.wait(lock, [&] { return done_.count(name) > 0 || stopping_; });
    auto it = done_.find(name);
    return it == done_.end() ? nullptr : it->second;
}

void MusicLibrary::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Finished tracks signal the same condition variable, so a wake-up does not mean there is
        // work; the condition is tested again each time.
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        lock.unlock();
        RenderQueued();
        lock.lock();
    }
}

void MusicLibrary::RenderQueued() {
    std::unique_lock lock(mutex_);
    // A posted job can find the queue empty when Wait has already rendered its track.
    if (queue_.empty()) return;
    const std::string name = queue_.front();
    queue_.pop_front();
    lock.unlock();
    vq::AudioClipPtr clip = RenderGameSound(name);
    lock.lock();
    if (!clip) {
        vq::Log::Warning("Music track '" + name + "' is unknown; nothing to render");
        clip = standIns_[name];
    }
    done_[name] = clip;
    changed_.notify_all();
}

void MusicTrackLoader::Update() {
    auto* audio = GetComponent<AudioManager>();
    if (!audio) return;
    MusicLibrary& library = MusicLibrary::Shared();
    for (auto it = pending.begin(); it != pending.end();) {
        if (!renderTracks) break;
        if (vq::AudioClipPtr track = library.Ready(it->name)) {
            audio->ReplaceMusicClip(it->standIn, track);
            vq::Log::Info(vq::Format("Music: {0} is ready, frame {1}", it->name, vq::Time::frameCount));
            it = pending.erase(it);
            continue;
        }
        if (!library.Requested(it->name) && audio->currentMusic() == it->standIn) library.Request(it->name);
        ++it;
    }
    if (pending.empty() || !renderTracks) SetEnabled(false);
}

AudioManager* BuildGameAudio(vq::SceneObject* runManager) {
    auto* obj = vq::SceneObject::Create("AudioManager");
    auto* audio = obj->AddComponent<AudioManager>();
    if (runManager) {
        // The run manager takes the source it finds on its object.
        auto* source = runManager->GetComponent<vq::AudioSource>();
        if (!source) {
            source = runManager->AddComponent<vq::AudioSource>();
            source->playOnAwake = false;
        }
        // Registered with the manager so that the effects setting reaches this source as well.
        audio->AddEffectSource(source);
    }
    audio->collectSound = GameEffect("collect");
    audio->jumpSound = GameEffect("jump");
    audio->landSound = GameEffect("land");
    audio->powerupSound = GameEffect("powerup");
    audio->shieldHitSound = GameEffect("shieldHit");
    audio->explosionSound = GameEffect("explosion");
    audio->clickSound = GameEffect("click");
    audio->hoverSound = GameEffect("hover");
    audio->ShieldsDown = GameEffect("ShieldsDown");
    audio->ShieldsUp = GameEffect("ShieldsUp");
    audio->ShieldsBoost = GameEffect("ShieldsBoost");

    auto* loader = obj->AddComponent<MusicTrackLoader>();
    const vq::AudioModule* module = vq::AudioModule::Current();
    loader->renderTracks = module && module->audible();
    MusicLibrary& library = MusicLibrary::Shared();
    // The track heard first renders first.
    const char* order[] = {"menuMusic", "gameMusic"};
    if (GameManager::skipMenuOnLoad) std::swap(order[0], order[1]);
    for (const char* name : {"menuMusic", "gameMusic", "bossMusic"}) {
        vq::AudioClipPtr clip = library.Ready(name);
        if (!clip) {
            clip = library.StandIn(name);
            loader->pending.push_back({name, clip});
        }
        if (std::string_view(name) == "menuMusic") audio->menuMusic = clip;
        if (std::string_view(name) == "gameMusic") audio->gameMusic = clip;
        if (std::string_view(name) == "bossMusic") audio->bossMusic = clip;
    }
    if (loader->renderTracks)
        for (const char* name : order) library.Request(name);

    obj->AddComponent<GameAudioIntegration>();
    return audio;
}

bool WriteGameSounds(const std::string& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories also returns false for a folder that already exists, so only the error
    // code tells a failure.
    if (ec) {
        if (error) *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    // The loops take most of the time; each renders on a thread of its own while this one does the
    // effects.
    std::vector<std::pair<std::string, std::future<vq::AudioClipPtr>>> music;
    for (const auto& name : GameMusicNames())
        music.emplace_back(name, std::async(vq::kAsyncLaunch, [name] { return RenderGameSound(name); }));
    std::vector<std::pair<std::string, vq::AudioClipPtr>> all;
    for (const auto& name : GameSoundNames()) all.emplace_back(name, RenderGameSound(name));
    for (auto& [name, f] : music) all.emplace_back(name, f.get());
    // Stops at the first file that fails; those written before it stay on disk.
    for (const auto& [name, clip] : all)
        if (!vq::WriteWav((std::filesystem::path(dir) / (name + ".wav")).string(), *clip, error)) return false;
    return true;
}

}  // namespace scene
