/*
 * Turns script text into a list of actions and runs them one after another, frame by frame.
 * ParseScript looks up each line's first word in the registry and calls the factory found there,
 * so commands and dumpers have to be registered before a script is parsed. ScriptRunner then keeps
 * one current action and calls it with a rising index until it answers true. Errors travel as
 * exceptions: parsing adds the file and line and throws on, while Tick catches them and stores the
 * text in error_. Script output goes through ScriptOutputPath, which applies the shared output
 * folder.
 */
#include "Script.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>


#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/storage/FileIO.h"

namespace vq {

namespace {
struct Registry {
    std::map<std::string, ScriptFactory> commands;
    std::map<std::string, ScriptDumper> dumpers;
};
// Made on first use, so registering from another file's static initialiser works whatever order
// the files are initialised in.
Registry& R() {
    static Registry r;
    return r;
}

double ParseNumber(const std::string& s, const char* what) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(s, &used);
    } catch (...) {
        used = 0;
    }
    // The whole word must be a number: for '1.5s' stod stops after 3 of 4 characters, so it is
    // refused. A word stod cannot read at all leaves used at 0 and fails the same test. The finite
    // check is for 'nan' and 'inf', which stod does accept.
    if (used != s.size() || !std::isfinite(v)) throw ScriptError(std::string("bad ") + what + " '" + s + "'");
    return v;
}

int ParseInt(const std::string& s, const char* what) {
    double v = ParseNumber(s, what);
    // The range keeps the cast to int defined. Whole values in other spellings pass, so '1e3'
    // gives 1000, while '2.5' is refused.
    if (v != std::floor(v) || v < -1e9 || v > 1e9) throw ScriptError(std::string("bad ") + what + " '" + s + "'");
    return static_cast<int>(v);
}

void NeedArgs(const std::vector<std::string>& a, std::size_t n, const char* usage) {
    if (a.size() != n) throw ScriptError(std::string("usage: ") + usage);
}

// Four decimals, worked out in double: 0.1f becomes 1000.0000149 after scaling, rounds to 1000 and
// is written as 0.1 instead of 0.10000000149011612.
double Rounded(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0; }

std::string DumpObjects() {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (SceneObject* o : Engine::Get().objects()) {
        if (!o || o->IsDestroyPending()) continue;
        Vector3 p = o->transform().position();
        nlohmann::ordered_json j;
        j["name"] = o->name;
        j["tag"] = o->tag.str();
        j["active"] = o->activeInHierarchy();
        j["position"] = {Rounded(p.x), Rounded(p.y), Rounded(p.z)};
        arr.push_back(std::move(j));
    }
    return arr.dump(2) + "\n";
}
}  // namespace

// Registering a name again replaces the earlier factory; RegisterDump does the same for dumpers.
void ScriptCommands::Register(const std::string& name, ScriptFactory factory) { R().commands[name] = std::move(factory); }
void ScriptCommands::RegisterDump(const std::string& what, ScriptDumper d) { R().dumpers[what] = std::move(d); }
const ScriptFactory* ScriptCommands::Find(const std::string& name) {
    auto it = R().commands.find(name);
    return it == R().commands.end() ? nullptr : &it->second;
}
const ScriptDumper* ScriptCommands::FindDump(const std::string& what) {
    auto it = R().dumpers.find(what);
    return it == R().dumpers.end() ? nullptr : &it->second;
}
std::vector<std::string> ScriptCommands::Names() {
    std::vector<std::string> v;
    for (auto& [k, _] : R().commands) v.push_back(k);
    return v;
}

namespace {
std::string& OutputFolder() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetScriptOutputFolder(const std::string& folder) { OutputFolder() = folder; }
const std::string& ScriptOutputFolder() { return OutputFolder(); }

std::string ScriptOutputPath(const std::string& file) {
    std::filesystem::path p(file);
    // An absolute path ignores the output folder. A bare file name with no folder set has an empty
    // parent, so the folder check below is skipped and the file lands in the working folder.
    if (p.is_relative() && !OutputFolder().empty()) p = std::filesystem::path(OutputFolder()) / p;
    std::filesystem::path dir = p.parent_path();
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
        throw ScriptError("cannot write '" + p.string() + "': the folder " + dir.string() + " does not exist");
    return p.string();
}

void WriteScriptOutput(const std::string& path, const std::string& text) {
    const std::string target = ScriptOutputPath(path);
    std::string error;
    if (!WriteFileAtomic(target, text, &error)) throw ScriptError("cannot write '" + target + "': " + error);
}

void ScriptCommands::RegisterBuiltins(int fixedFps) {
    const int fps = fixedFps > 0 ? fixedFps : 120;
    Register("wait", [fps](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 1, "wait SECONDS");
        double s = ParseNumber(a[0], "seconds");
        if (s < 0) throw ScriptError("bad seconds '" + a[0] + "'");
        // Unscaled time, so that a wait also passes while the game is paused (time scale 0). Headless,
        // that is exactly round(s × fps) frames; on the desktop it is real seconds.
        auto start = std::make_shared<double>(0.0);
        // A sum of frame times can end slightly below s. A quarter of a frame (about 0.002 s at
        // 120 fps) absorbs that without letting the wait end a whole frame early.
        const double slack = 0.25 / fps;
        // The start time sits behind a shared pointer because a lambda's own captures are const
        // when it is called. Call 0 sets it afresh, so the wait counts from when its line starts,
        // not from when the script was parsed.
        return [s, start, slack](int i) {
            if (i == 0) *start = Time::unscaledTimeAsDouble;
            return Time::unscaledTimeAsDouble - *start + slack >= s;
        };
    });
    Register("frames", [](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 1, "frames N");
        int n = ParseInt(a[0], "frame count");
        if (n < 0) throw ScriptError("bad frame count '" + a[0] + "'");
        // 'frames 3' answers false for 0, 1 and 2 and true for 3, so three frames run. 'frames 0'
        // is done at once and lets no frame pass.
        return [n](int i) { return i >= n; };
    });
    Register("swipe", [](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 1, "swipe left|right|up|down");
        SwipeDirection d;
        if (a[0] == "left") d = SwipeDirection::Left;
        else if (a[0] == "right") d = SwipeDirection::Right;
        else if (a[0] == "up") d = SwipeDirection::Up;
        else if (a[0] == "down") d = SwipeDirection::Down;
        else throw ScriptError("bad direction '" + a[0] + "' (left, right, up or down)");
        return [d](int i) {
            // The first call answers false whatever the input state, so at least one frame runs
            // before the swipe is asked whether it is still in progress.
            if (i == 0) {
                Input::SynthesiseSwipe(d);
                return false;
            }
            return !Input::swipeInProgress();
        };
    });
    Register("touch", [](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 3, "touch began|moved|ended X Y");
        TouchPhase ph;
        if (a[0] == "began") ph = TouchPhase::Began;
        else if (a[0] == "moved") ph = TouchPhase::Moved;
        else if (a[0] == "ended") ph = TouchPhase::Ended;
        else throw ScriptError("bad touch phase '" + a[0] + "' (began, moved or ended)");
        Vector2 p(static_cast<float>(ParseNumber(a[1], "x")), static_cast<float>(ParseNumber(a[2], "y")));
        return [ph, p](int i) {
            // The false answer lets one frame run with this touch before the next line can feed
            // another.
            if (i == 0) {
                Input::FeedTouch(0, ph, p);
                return false;
            }
            return true;
        };
    });
    Register("key", [](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 1, "key KEY");
        KeyCode k = Input::ParseKey(a[0]);
        if (k == KeyCode::None) throw ScriptError("unknown key '" + a[0] + "'");
        return [k](int i) {
            // Down on call 0, up on call 1, done on call 2: one frame runs with the key down and
            // one more after its release, so two 'key' lines in a row stay separate presses.
            if (i == 0) Input::FeedKey(k, true);
            if (i == 1) Input::FeedKey(k, false);
            return i >= 2;
        };
    });
    Register("quit", [](const std::vector<std::string>& a) -> ScriptAction {
        NeedArgs(a, 0, "quit");
        return [](int) {
            Engine::Get().RequestQuit();
            return true;
        };
    });
    Register("dump", [](const std::vector<std::string>& a) -> ScriptAction {
        if (a.size() != 2) throw ScriptError("usage: dump WHAT FILE");
        std::string what = a[0], file = a[1];
        // An unknown name is refused while the script is being parsed, and the message lists what
        // could be dumped.
        if (what != "objects" && !FindDump(what)) {
            std::string known = "objects";
            for (auto& [k, _] : R().dumpers) known += ", " + k;
            throw ScriptError("cannot dump '" + what + "' (known: " + known + ")");
        }
        return [what, file](int) {
            Engine::Get().Inspect();
            std::string text;
            if (what == "objects") {
                text = DumpObjects();
            } else {
                // Looked up again at run time, so a dumper replaced since parsing is the one
                // called. The pointer cannot be null: the name was found during parsing, and the
                // registry has no way to remove an entry.
                text = (*FindDump(what))();
            }
            WriteScriptOutput(file, text);
            return true;
        };
    });
}

std::vector<ScriptLine> ParseScript(const std::string& text, const std::string& fileName) {
    std::vector<ScriptLine> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the numbers in error messages match those an
        // editor shows.
        ++number;
        // LoadScript reads in binary mode, so a file with CRLF line ends still has its '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream ws(line);
        std::vector<std::string> words;
        for (std::string w; ws >> w;) words.push_back(w);
        // A '#' counts only at the start of the first word; further along a line it is passed on
        // as an ordinary argument.
        if (words.empty() || words[0][0] == '#') continue;
        ScriptLine sl{number, line, words, nullptr};
        const ScriptFactory* f = ScriptCommands::Find(words[0]);
        if (!f) throw ScriptError(Format("{0}:{1}: unknown command '{2}'", fileName, number, words[0]));
        try {
            sl.action = (*f)(std::vector<std::string>(words.begin() + 1, words.end()));
        } catch (const std::exception& e) {
            // Puts the place in front of the factory's message, for example 'run.txt:3: wait:
            // usage: wait SECONDS'.
            throw ScriptError(Format("{0}:{1}: {2}: {3}", fileName, number, words[0], e.what()));
        }
        out.push_back(std::move(sl));
    }
    return out;
}

std::vector<ScriptLine> LoadScript(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw ScriptError("cannot read script '" + path + "'");
    std::stringstream ss;
    ss << f.rdbuf();
    return ParseScript(ss.str(), path);
}

ScriptRunner::ScriptRunner(std::vector<ScriptLine> lines, std::string fileName)
    : lines_(std::move(lines)), fileName_(std::move(fileName)) {}

bool ScriptRunner::StartLine() {
    if (next_ >= lines_.size()) {
        finished_ = true;
        return false;
    }
    current_ = lines_[next_].action;
    currentLine_ = lines_[next_].number;
    frameIndex_ = 0;
    return true;
}

// Runs commands until one needs a frame. A finished command is followed by the next within the
// same call, so the Tick that ends 'key' also makes call 0 of the line after it. After a failure
// or the end, further calls do nothing and return false.
bool ScriptRunner::Tick() {
    if (failed_ || finished_) return false;
    for (;;) {
        if (!current_ && !StartLine()) return false;
        bool done = false;
        try {
            done = current_(frameIndex_++);
        } catch (const std::exception& e) {
            failed_ = true;
            // next_ moves on only after a command is done, so it still points at the line that
            // threw.
            error_ = Format("{0}:{1}: {2}: {3}", fileName_, currentLine_, lines_[next_].words[0], e.what());
            return false;
        }
        if (!done) return true;
        current_ = nullptr;
        ++next_;
        // Checked after each finished command, so the lines after 'quit' do not run.
        if (Engine::Get().quitRequested()) {
            finished_ = true;
            return false;
        }
    }
}

}  // namespace vq
