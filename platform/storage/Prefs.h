#pragma once
// The preference store: ints, floats and strings by key, kept in memory and written whole to one
// human-readable JSON file by Save().
//
// File form (keys sorted, each value with its type):
//   {
//       "format": "velquor-prefs",
//       "version": 1,
//       "values": {
//           "HighScore": { "type": "int", "value": 120 },
//           "MusicVolume": { "type": "float", "value": 0.5 }
//       }
//   }
//
// Setters change memory only; Save() writes atomically (temporary file, fsync, rename, fsync of the
// folder), so the file always holds one complete saved state. Reading a key with another type than
// it was stored with gives the caller's default. A file that cannot be read or parsed is renamed
// aside ("<file>.corrupt-<n>"), an error naming both paths is logged and the store starts empty.
//
// Main-thread API; a mutex makes the odd call from a worker thread safe as well.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class Prefs {
public:
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = "");
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes the whole store to its file. Returns false (and logs an error) when the write failed;
    // the previous file is then untouched.
    static bool Save();
    // Memory only: Save() keeps nothing but the store in memory (and reports success); loading
    // still reads the file. For runs whose saves must not outlive them (the run verifier).
    static void KeepInMemory(bool on);
    // Write-behind (the app turns it on): Save() then only takes a snapshot of the store (tens of
    // microseconds) and a writer thread does the atomic write and its fsyncs (about a millisecond on
    // a phone or a busy disk), so a save never stalls a frame. Saves that arrive while one is being
    // written collapse into the latest state; the file still always holds one complete saved state.
    // Failures are logged by the writer. Turning it off waits for the pending write and stops the
    // thread; call that (or Flush) before the process exits.
    static void SetWriteBehind(bool on);
    // Waits until every snapshot handed to the writer is on disk.
    static void Flush();

    // Replaces the store with the contents of `file` and makes it the file Save() writes. A missing
    // file gives an empty store. Returns false when the file existed but could not be used (it was
    // moved aside, see above).
    static bool Load(const std::filesystem::path& file);
    // Load() of DataFolder::File(DefaultFileName) unless a file was loaded already. Every other call
    // does this first, so a store that nobody loaded explicitly is the data folder's.
    static void EnsureLoaded();
    static std::filesystem::path FilePath();
    static constexpr const char* DefaultFileName = "prefs.json";

    // The file text Save() would write.
    static std::string ToJsonText();
    static std::vector<std::string> Keys();
    // Forgets everything (memory and which file), without touching any file: tests.
    static void ResetForTests();
};

}  // namespace vq
