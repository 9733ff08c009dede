#pragma once
// The QA script language of headless (and desktop) runs: one command per line, `#` starts a comment.
// Commands are registered by the modules that can carry them out. A command's factory checks its
// arguments and returns an action; the runner calls the action before each frame with 0, 1, 2, ...
// until it answers true, letting one frame run for every false.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vq {

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using ScriptAction = std::function<bool(int frameIndex)>;
using ScriptFactory = std::function<ScriptAction(const std::vector<std::string>& args)>;
// `dump WHAT FILE` writes one JSON document; the function returns its text.
using ScriptDumper = std::function<std::string()>;

class ScriptCommands {
public:
    static void Register(const std::string& name, ScriptFactory factory);
    static void RegisterDump(const std::string& what, ScriptDumper dumper);
    static const ScriptFactory* Find(const std::string& name);
    static const ScriptDumper* FindDump(const std::string& what);
    static std::vector<std::string> Names();
    // The built-in commands: wait, frames, swipe, touch, key, dump, quit (and dump objects).
    static void RegisterBuiltins(int fixedFps);
};

struct ScriptLine {
    int number = 0;
    std::string text;
    std::vector<std::string> words;
    ScriptAction action;  // made when the script is read, so that bad arguments fail before the run
};

// Parses a script; throws ScriptError naming the file and line for unknown commands and bad arguments.
std::vector<ScriptLine> ParseScript(const std::string& text, const std::string& fileName);
// Reads and parses a script file.
std::vector<ScriptLine> LoadScript(const std::string& path);
// Where a script's output files go: a relative FILE of `dump` or `screenshot` is taken inside this
// folder (default: the working folder). The velquor app points it at --output-dir, or at a fresh
// temporary folder, so that a QA run never litters the folder it was started in.
void SetScriptOutputFolder(const std::string& folder);
const std::string& ScriptOutputFolder();
// The path a script's output FILE is written to. Throws ScriptError when its folder does not exist:
// output folders are never made on the script's behalf.
std::string ScriptOutputPath(const std::string& file);
// Writes text to a script's output file atomically; throws ScriptError on failure.
void WriteScriptOutput(const std::string& path, const std::string& text);

class ScriptRunner {
public:
    ScriptRunner(std::vector<ScriptLine> lines, std::string fileName);
    // Before each frame. Returns false once the script has finished (or failed).
    bool Tick();
    bool failed() const { return failed_; }
    bool finished() const { return finished_; }
    const std::string& error() const { return error_; }

private:
    bool StartLine();
    std::vector<ScriptLine> lines_;
    std::string fileName_;
    std::size_t next_ = 0;
    ScriptAction current_;
    int currentLine_ = 0;
    int frameIndex_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    std::string error_;
};

}  // namespace vq
