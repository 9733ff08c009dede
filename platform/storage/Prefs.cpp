/*
 * Keeps typed key-value settings in memory and writes them as one JSON file. Reads and changes go
 * to the Store's map under its mutex, after S() has loaded the default file if no Load came
 * before; changes reach the disk only through Save. Save turns the map into text and either writes
 * it itself or, with write-behind on, leaves it in the Writer's single slot for WriterLoop. Save
 * takes the Writer's mutex first and the Store's second, and new code that needs both must keep
 * that order. Load replaces the whole map and tries to move a file it cannot read aside.
 */
#include "platform/storage/Prefs.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/core/Log.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/JsonNumber.h"

namespace vq {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

using Value = std::variant<int, float, std::string>;

// The two mutexes are separate so that values can be read and changed while a slow write holds
// saveMutex.
struct Store {
    std::mutex mutex;      // the values and the path
    std::mutex saveMutex;  // one writer of the file at a time (they share the temporary name)
    // std::less<> lets find take a string_view without building a string for each lookup.
    std::map<std::string, Value, std::less<>> values;
    fs::path file;
    bool loaded = false;
    // Set when an unreadable file could not be moved aside: saving would destroy it.
    bool protectFile = false;
    bool memoryOnly = false;  // KeepInMemory: Save() writes nothing
};

// State shared between Save, Flush and the background thread. A running thread must be stopped
// with SetWriteBehind(false) before static destruction, as destroying a joinable std::thread
// terminates the process.
struct Writer {
    std::mutex mutex;
    std::condition_variable wake, idle;
    // One slot, not a queue: a newer snapshot replaces one still waiting. Each holds the full
    // store, so three saves during one long write cost one more write, not three.
    std::optional<std::pair<fs::path, std::string>> pending;
    // True while a job is out of the slot but not yet finished; without it Flush could return in
    // the middle of a write.
    bool busy = false;
    bool stop = false;
    bool on = false;
    std::thread thread;
};

Writer& W() {
    static Writer w;
    return w;
}

bool WriteNow(const fs::path& file, const std::string& text);

void WriterLoop() {
    auto& w = W();
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.pending || w.stop; });
        if (!w.pending) break;  // stopping with nothing left to write
        auto job = std::move(*w.pending);
        w.pending.reset();
        w.busy = true;
        // Released for the slow write, so Save can hand over the next snapshot meanwhile.
        lock.unlock();
        WriteNow(job.first, job.second);
        lock.lock();
        w.busy = false;
        w.idle.notify_all();
    }
}

Store& Raw() {
    static Store s;
    return s;
}

// The store, loaded from the default file on first use when nobody chose a file.
Store& S() {
    // Takes and releases the store's mutex, so callers must call S() before they lock it: one
    // thread locking a std::mutex twice is undefined behaviour.
    Prefs::EnsureLoaded();
    return Raw();
}

// Replaces the value and its type together: SetInt over a stored float leaves an int.
template <class T>
void Set(std::string_view key, T value) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(key);
    if (it == s.values.end())
        s.values.emplace(std::string(key), Value(std::move(value)));
    else
        it->second = Value(std::move(value));
}

template <class T>
T Get(std::string_view key, T fallback) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(key);
    if (it == s.values.end()) return fallback;
    // No conversion between types: a stored int 5 read as a float gives the fallback, not 5.0.
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return fallback;
}

// JSON has no NaN or infinity, so these go out as strings that FloatFromJson knows. Finite values
// pass through ShortestDouble, as a plain cast of 0.1f would print 0.10000000149011612.
ordered_json FloatToJson(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    return detail::ShortestDouble(f);
}

// False for text that is no number; `inRange` false for a number the float range cannot hold.
bool FloatFromJson(const ordered_json& j, float& out, bool& inRange) {
    inRange = true;
    if (j.is_number()) {
        double d = j.get<double>();
        // 1e39 sets inRange to false but the function still returns true: it is a number, so Parse
        // can drop this entry and keep the file.
        inRange = detail::FitsFloat(d);
        out = inRange ? static_cast<float>(d) : 0.0f;
        return true;
    }
    if (j.is_string()) {
        const auto& t = j.get_ref<const std::string&>();
        if (t == "NaN") out = std::numeric_limits<float>::quiet_NaN();
        else if (t == "Infinity") out = std::numeric_limits<float>::infinity();
        else if (t == "-Infinity") out = -std::numeric_limits<float>::infinity();
        else return false;
        return true;
    }
    return false;
}

// The map sorts the keys and ordered_json keeps insertion order, so the same values give the same
// text whatever order they were set in.
std::string Serialise(const std::map<std::string, Value, std::less<>>& values) {
    ordered_json root = ordered_json::object();
    root["format"] = "velquor-prefs";
    root["version"] = 1;
    ordered_json& vals = root["values"] = ordered_json::object();
    for (const auto& [key, v] : values) {
        ordered_json e = ordered_json::object();
        if (const int* i = std::get_if<int>(&v)) {
            e["type"] = "int";
            e["value"] = *i;
        } else if (const float* f = std::get_if<float>(&v)) {
            e["type"] = "float";
            e["value"] = FloatToJson(*f);
        } else {
            e["type"] = "string";
            e["value"] = std::get<std::string>(v);
        }
        vals[key] = std::move(e);
    }
    return root.dump(4) + "\n";
}

// An int entry's value when it is an integer the int range holds (an unsigned JSON integer such as
// 18446744073709551615 must not wrap to -1 through int64).
enum class IntRead { Ok, NotInteger, OutOfRange };
IntRead ReadInt(const ordered_json& j, int& out) {
    // For an entry, 3.0 is a JSON float and gives NotInteger, which makes Parse refuse the whole
    // file; 2147483648 gives OutOfRange and loses only that entry.
    if (!j.is_number_integer()) return IntRead::NotInteger;
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return IntRead::OutOfRange;
        out = static_cast<int>(u);
        return IntRead::Ok;
    }
    auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return IntRead::OutOfRange;
    out = static_cast<int>(v);
    return IntRead::Ok;
}

// Parses the file text; on failure returns false with the reason. Entries whose value the type
// cannot hold are left out and named in `refused`; the rest of the file is kept.
bool Parse(const std::string& text, std::map<std::string, Value, std::less<>>& out, std::string& why,
           std::vector<std::string>& refused) {
    // The false turns off exceptions, so bad syntax comes back as a discarded value to test.
    ordered_json root = ordered_json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        why = "not valid JSON";
        return false;
    }
    if (!root.is_object()) {
        why = "the top level is not an object";
        return false;
    }
    int version = 0;
    // A missing version is accepted, and so is 1; 2, or a version that is no int, refuses the
    // file.
    if (auto v = root.find("version"); v != root.end() && (ReadInt(*v, version) != IntRead::Ok || version > 1)) {
        why = "unknown version";
        return false;
    }
    auto vals = root.find("values");
    if (vals == root.end() || !vals->is_object()) {
        why = "no \"values\" object";
        return false;
    }
    for (auto it = vals->begin(); it != vals->end(); ++it) {
        const ordered_json& e = it.value();
        auto type = e.is_object() ? e.find("type") : e.end();
        auto value = e.is_object() ? e.find("value") : e.end();
        // is_string comes after the end() tests because it dereferences type; without it get_ref
        // below would throw for a type such as 5.
        if (!e.is_object() || type == e.end() || value == e.end() || !type->is_string()) {
            why = "entry \"" + it.key() + "\" lacks a type or a value";
            return false;
        }
        const auto& t = type->get_ref<const std::string&>();
        if (t == "int") {
            int i = 0;
            IntRead r = ReadInt(*value, i);
            if (r == IntRead::NotInteger) {
                why = "entry \"" + it.key() + "\" is not a 32-bit integer";
                return false;
            }
            if (r == IntRead::OutOfRange) {
                refused.push_back("\"" + it.key() + "\": " + value->dump() + " is outside the int range");
                continue;
            }
            out.emplace(it.key(), Value(i));
        } else if (t == "float") {
            float f = 0;
            bool inRange = true;
            if (!FloatFromJson(*value, f, inRange)) {
                why = "entry \"" + it.key() + "\" is not a number";
                return false;
            }
            // A finite number beyond the float range would load as infinity: not what was stored.
            if (!inRange) {
                refused.push_back("\"" + it.key() + "\": " + value->dump() + " is outside the float range");
                continue;
            }
            out.emplace(it.key(), Value(f));
        } else if (t == "string") {
            if (!value->is_string()) {
                why = "entry \"" + it.key() + "\" is not a string";
                return false;
            }
            out.emplace(it.key(), Value(value->get<std::string>()));
        } else {
            why = "entry \"" + it.key() + "\" has the unknown type \"" + t + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

void Prefs::SetInt(std::string_view key, int value) { Set<int>(key, value); }
int Prefs::GetInt(std::string_view key, int defaultValue) { return Get<int>(key, defaultValue); }
void Prefs::SetFloat(std::string_view key, float value) { Set<float>(key, value); }
float Prefs::GetFloat(std::string_view key, float defaultValue) { return Get<float>(key, defaultValue); }
void Prefs::SetString(std::string_view key, std::string_view value) { Set<std::string>(key, std::string(value)); }
std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) {
    return Get<std::string>(key, std::string(defaultValue));
}

// True for a key of any type, so a typed getter can still return its default for it.
bool Prefs::HasKey(std::string_view key) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.values.find(key) != s.values.end();
}

void Prefs::DeleteKey(std::string_view key) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (auto it = s.values.find(key); it != s.values.end()) s.values.erase(it);
}

// Clears the map only; the file keeps the old values until the next Save.
void Prefs::DeleteAll() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.values.clear();
}

std::string Prefs::ToJsonText() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return Serialise(s.values);
}

std::vector<std::string> Prefs::Keys() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> keys;
    keys.reserve(s.values.size());
    for (const auto& [k, v] : s.values) keys.push_back(k);
    return keys;
}

namespace {
bool WriteNow(const fs::path& file, const std::string& text) {
    std::lock_guard saveLock(Raw().saveMutex);
    std::string error;
    if (!WriteFileAtomic(file, text, &error)) {
        Log::Error("Failed to save the preference store {}: {}", file.string(), error);
        // A failed background write has no caller to return false to; this record is how it still
        // gets noticed.
        DataFolder::NoteFailedSave(file.filename().string() + ": " + error);
        return false;
    }
    return true;
}
}  // namespace

namespace {
std::mutex& ControlMutex() {
    // Held through a whole switch of the writer, join included, so that two switches never overlap.
    static std::mutex m;
    return m;
}
}  // namespace

bool Prefs::Save() {
    auto& s = S();
    auto& w = W();
    std::string text;
    fs::path file;
    // The snapshot is taken and handed over under the writer's lock, so that snapshots reach the
    // writer in the order they were taken and a newer state is never overwritten by an older one.
    std::unique_lock writerLock(w.mutex);
    {
        std::lock_guard lock(s.mutex);
        if (s.protectFile) {
            Log::Error("Preference store not saved: {} is unreadable and could not be moved aside", s.file.string());
            return false;
        }
        if (s.memoryOnly) return true;
        text = Serialise(s.values);
        file = s.file;
    }
    // Here true means handed over, not written; a later failure shows in the log and in
    // DataFolder::FailedSaves.
    if (w.on) {
        w.pending.emplace(std::move(file), std::move(text));
        w.wake.notify_one();
        return true;
    }
    writerLock.unlock();
    return WriteNow(file, text);
}

// Goes through Raw(), so switching this on does not load the default file.
void Prefs::KeepInMemory(bool on) {
    auto& s = Raw();
    std::lock_guard lock(s.mutex);
    s.memoryOnly = on;
}

// Switching off returns only after the writer has written any waiting snapshot and ended.
void Prefs::SetWriteBehind(bool on) {
    std::lock_guard control(ControlMutex());
    auto& w = W();
    std::unique_lock lock(w.mutex);
    if (on == w.on) return;
    if (on) {
        w.on = true;
        w.stop = false;
        w.thread = std::thread(WriterLoop);
        return;
    }
    w.on = false;
    w.stop = true;
    w.wake.notify_one();
    // The writer needs this mutex to wake and leave its loop; joining with it held would deadlock.
    lock.unlock();
    if (w.thread.joinable()) w.thread.join();
}

void Prefs::Flush() {
    auto& w = W();
    std::unique_lock lock(w.mutex);
    // Both conditions are needed, since WriterLoop empties the slot before it writes. With nothing
    // waiting or being written, this returns at once.
    w.idle.wait(lock, [&] { return !w.pending && !w.busy; });
}

// Fills a local map and moves it in under the lock at the end, so readers see the old store or the
// new one, never a half-read one. A missing file is a normal first start: empty store, true. An
// unreadable one gives an empty store and false.
bool Prefs::Load(const fs::path& file) {
    auto& s = Raw();
    std::map<std::string, Value, std::less<>> values;
    bool ok = true;
    bool protect = false;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        auto text = ReadFileText(file);
        std::string why;
        if (!text) why = text.error();
        else if (std::vector<std::string> refused; Parse(*text, values, why, refused)) {
            why.clear();
            for (const std::string& r : refused)
                Log::Warning("Preference store {}: entry {}; left out", file.string(), r);
        }
        if (!why.empty()) {
            // Parse may have stored some entries before it failed; a partial store must not pass
            // for the whole.
            values.clear();
            ok = false;
            std::string moveError;
            fs::path aside = MoveAside(file, &moveError);
            if (!aside.empty())
                Log::Error("Preference store {} is unreadable ({}); kept as {}; starting empty", file.string(), why,
                           aside.string());
            else {
                protect = true;
                Log::Error("Preference store {} is unreadable ({}) and could not be moved aside ({}); starting empty",
                           file.string(), why, moveError);
            }
        }
    }
    std::lock_guard lock(s.mutex);
    s.values = std::move(values);
    s.file = file;
    // Set after a failed load too, or the next S() would load again and replace values set since.
    s.loaded = true;
    s.protectFile = protect;
    return ok;
}

void Prefs::EnsureLoaded() {
    {
        auto& s = Raw();
        std::lock_guard lock(s.mutex);
        if (s.loaded) return;
    }
    // Outside the block above because Load takes the same mutex.
    Load(DataFolder::File(DefaultFileName));
}

fs::path Prefs::FilePath() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.file;
}

// Leaves the background writer as it is. The next access through S() loads the default file again
// unless Load is called first.
void Prefs::ResetForTests() {
    auto& s = Raw();
    std::lock_guard lock(s.mutex);
    s.values.clear();
    s.file.clear();
    s.loaded = false;
    s.protectFile = false;
    s.memoryOnly = false;
}

}  // namespace vq
