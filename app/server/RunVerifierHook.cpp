/*
 * Verifies uploaded game runs by re-simulating them in a separate, resource-limited process, and
 * caps board scores at what a device has proved. CheckUpload checks the upload's shape and ids,
 * looks for a kept verdict on the same bytes, waits for a turn, runs the verifier and hands
 * ParseVerdict's result to Keep. Keep writes the verified documents, and CheckBoardEntry later
 * reads the device's best from them. Turns, hourly starts and updates of the best score share
 * mutex_, which is not held while the verifier runs.
 */
#include "app/server/RunVerifierHook.h"

#include "platform/core/Codec.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>


namespace velquor {
namespace {

using vq::docstore::CheckedWrite;
using vq::docstore::CheckStore;
using vq::docstore::LimitedRun;
using vq::docstore::WriteCheck;
using vq::docstore::WriteVerdict;
using Json = nlohmann::json;

// These collection ids are also spelled out in the match patterns of ServerOwned and Checks and in
// the server's access rules. Renaming one here alone would make Keep write to documents that no
// check or rule covers.
constexpr const char* kRuns = "runs";
constexpr const char* kVerifiedRuns = "verifiedRuns";
constexpr const char* kVerifiedBest = "verifiedBest";
// Verdicts by the SHA-256 of the record's bytes, refusals included. CheckUpload reads this before
// it simulates anything.
constexpr const char* kVerifiedRecords = "verifiedRecords";

// Two lowercase digits for each byte, so 0x0a gives "0a" and the result has 64 characters. The
// padding matters because the text is a document id and must have one spelling for each digest.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    std::string out;
    for (unsigned char c : d) out += fmt::format("{:02x}", c);
    return out;
}

WriteVerdict Refused(const std::string& why) { return WriteVerdict::Refuse("The run does not verify: " + why); }

// Integers travel as an object such as {"integerValue": "42"}, with the number as a string, which
// is how Keep writes them; a bare JSON number is read too. A missing field, another type or a
// number that does not fit 64 bits gives the fallback, so callers pick one that suits their
// comparison.
std::int64_t IntegerField(const Json& fields, const char* name, std::int64_t fallback) {
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object() || !it->contains("integerValue")) return fallback;
    const Json& v = (*it)["integerValue"];
    try {
        return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<std::int64_t>();
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string StringField(const Json& fields, const char* name) {
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object()) return {};
    return it->value("stringValue", "");
}

// Absent text, text that does not parse and JSON that is not an object all come back as a null
// Json. Callers therefore need just one is_object() test to tell a usable document from none.
Json ParseFields(const std::optional<std::string>& text) {
    if (!text) return Json();
    Json j = Json::parse(*text, nullptr, false);
    return j.is_object() ? j : Json();
}

// What the verifier says goes back to the uploader: printable ASCII only, cut short. Its process is
// sealed off from the server's files, and this keeps anything else it could print from making a
// long or binary answer.
std::string Printable(std::string_view s, std::size_t max) {
    // The limit counts the characters before the dots: with max 5, "abcdefg" becomes "abcde...",
    // so the result can be three longer than max. Bytes are handled one at a time, so a two-byte
    // UTF-8 letter turns into two question marks.
    std::string out;
    for (char c : s) {
        if (out.size() >= max) {
            out += "...";
            break;
        }
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return out;
}

// Wall clock in whole seconds, used for the hourly window of verification starts in CheckUpload.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string NowTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so the two parts cannot disagree across a second
    // boundary. The fraction is padded to six digits: 1234 microseconds print as ".001234Z".
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

// The device id of a board entry (the three boards), or empty.
std::string BoardEntryOwner(const std::vector<std::string>& d) {
    // The owner is the last part of the path: {"leaderboardData", "d1"} and {"weeklyLeaderboard",
    // w, "collectibles", "d1"} both give "d1". These shapes have to stay in step with the board
    // patterns in Checks, since an entry with no owner found here passes CheckBoardEntry without a
    // comparison.
    if (d.size() == 2 && d[0] == "leaderboardData") return d[1];
    if (d.size() == 4 && (d[0] == "weeklyLeaderboard" || d[0] == "dailyLeaderboard") && d[2] == "collectibles")
        return d[3];
    return {};
}

// Covers the three collections that Keep fills through the CheckStore. Both Checks and NoUploads
// begin with this list, so the results stay the server's own whether or not runs are verified.
std::vector<WriteCheck> ServerOwned() {
    std::vector<WriteCheck> c;
    for (const char* m : {"verifiedRuns/{run}", "verifiedBest/{deviceId}", "verifiedRecords/{sha256}"})
        c.push_back({m, true, nullptr});
    return c;
}

}  // namespace

// Throws when the verifier cannot be executed, so a bad path shows up at set-up and not at the
// first upload. The embedded server catches this and starts again without verification.
RunVerifierHook::RunVerifierHook(RunVerifierSettings settings, std::shared_ptr<spdlog::logger> logger)
    : settings_(std::move(settings)), log_(std::move(logger)) {
    // Refers to the member, because the settings parameter has already been moved from.
    const std::string& path = settings_.verifierPath;
    if (path.empty() || path[0] != '/' || ::access(path.c_str(), X_OK) != 0)
        throw std::runtime_error("--verify-runs: the run verifier \"" + path +
                                 "\" is not an executable file given by its absolute path (--verifier PATH)");
    // Zero or less means half the hardware threads, leaving room for the server itself: 8 threads
    // give 4 verifications at once. hardware_concurrency() may return 0, and a single thread
    // halves to 0, hence the floor of 1.
    if (settings_.concurrency <= 0)
        settings_.concurrency = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
    // The verifier reads the game's data files: beside it in the build tree, under share/ installed.
    const std::filesystem::path bin = std::filesystem::path(path).parent_path();
    // For a verifier at /usr/bin/velquor this adds /usr/share/velquor to the paths its process may
    // read.
    settings_.limits.readablePaths.push_back((bin.parent_path() / "share" / "velquor").string());
    if (log_)
        log_->info("runs are verified by {} ({} s CPU, {} s, {} MiB, {} processes); {}", path,
                   settings_.limits.cpuSeconds, settings_.limits.wallSeconds, settings_.limits.memoryBytes >> 20,
                   settings_.limits.processes, vq::docstore::SandboxReport());
}

// Looks for "velquor" in the folder of the running program: /opt/bin/velquor-docstore gives
// /opt/bin/velquor. Whether that file can be executed is settled by the constructor. An unreadable
// link gives an empty path, which the constructor refuses.
std::string RunVerifierHook::DefaultVerifierPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path beside = self.parent_path() / "velquor";
    if (::access(beside.c_str(), X_OK) == 0 || self.filename() == "velquor") return beside.string();
    return beside.string();
}

// Each callback holds its own shared_ptr to the hook, so the hook, its mutex and its counters live
// as long as any server still has the checks.
std::vector<WriteCheck> RunVerifierHook::Checks(const std::shared_ptr<RunVerifierHook>& hook) {
    std::vector<WriteCheck> c = ServerOwned();
    c.push_back({"runs/{run}", false, [hook](const CheckedWrite& w, CheckStore& s) { return hook->CheckUpload(w, s); }});
    auto board = [hook](const CheckedWrite& w, CheckStore& s) { return hook->CheckBoardEntry(w, s); };
    for (const char* m : {"leaderboardData/{uid}", "weeklyLeaderboard/{week}/collectibles/{uid}",
                          "dailyLeaderboard/{date}/collectibles/{uid}"})
        c.push_back({m, false, board});
    return c;
}

// The set for a server without a verifier: uploads are refused with 403, and no check is placed on
// the boards, because without verified runs there is no best score to compare an entry with.
std::vector<WriteCheck> RunVerifierHook::NoUploads() {
    std::vector<WriteCheck> c = ServerOwned();
    c.push_back({"runs/{run}", false, [](const CheckedWrite&, CheckStore&) {
                     return WriteVerdict::Refuse("This server does not verify runs, so it takes no run uploads.", 403);
                 }});
    return c;
}

// Takes the verdict from the last line of the output, so the verifier may print other lines before
// it. Returns nothing when that line is not a usable verdict, which is different from a verdict
// that refuses the run: CheckUpload keeps the second for good but not the first.
std::optional<RunVerdict> RunVerifierHook::ParseVerdict(std::string_view output) {
    // The last line that is not empty.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    // With "loading\n{...}\n\n" the trailing line ends are already gone, so the last one left is
    // the one after "loading". Output of a single line has none and is taken whole.
    auto nl = output.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? output : output.substr(nl + 1);
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("verified") || !j["verified"].is_boolean()) return std::nullopt;
    RunVerdict v;
    v.verified = j["verified"].get<bool>();
    if (j.contains("device") && j["device"].is_string()) v.device = Printable(j["device"].get<std::string>(), 128);
    // A refusal needs no score fields. Its reason is sanitized here because it is both sent to the
    // uploader and stored.
    if (!v.verified) {
        v.reason = j.contains("reason") && j["reason"].is_string() ? Printable(j["reason"].get<std::string>(), 300)
                                                                   : std::string("the verifier gave no reason");
        return v;
    }
    // A verified run must carry every result with the right type, since Keep stores them all. One
    // missing or mistyped field voids the verdict instead of being filled with a default.
    if (!j.contains("score") || !j["score"].is_number_integer() || !j.contains("collectibles") ||
        !j["collectibles"].is_number_integer() || !j.contains("runTime") || !j["runTime"].is_number() ||
        !j.contains("stateHash") || !j["stateHash"].is_string())
        return std::nullopt;
    v.score = j["score"].get<std::int64_t>();
    v.collectibles = j["collectibles"].get<std::int64_t>();
    v.runTime = j["runTime"].get<double>();
    v.stateHash = j["stateHash"].get<std::string>();
    // Well-typed but impossible values also count as no verdict. This keeps negative numbers, an
    // infinite run time or an overlong hash out of the stored documents.
    if (v.score < 0 || v.collectibles < 0 || !std::isfinite(v.runTime) || v.stateHash.size() > 64) return std::nullopt;
    return v;
}

// The cheap checks come first and the simulation last, so malformed or already judged uploads
// never use a turn. Must be called without mutex_ held: it takes the mutex itself, and so does
// Keep.
WriteVerdict RunVerifierHook::CheckUpload(const CheckedWrite& w, CheckStore& store) {
    if (w.isDelete) return WriteVerdict::Refuse("Runs are not deleted.", 403);
    const std::string& runId = w.Id();
    // The first underscore splits the id, so a device id cannot contain one: "d1_77" is device
    // "d1" and number "77", while "_77" and "d1_" are refused.
    const auto sep = runId.find('_');
    if (sep == std::string::npos || sep == 0 || sep + 1 == runId.size())
        return WriteVerdict::Refuse(fmt::format(
            "A run is uploaded to runs/{{deviceId}}_{{n}}; \"{}\" is not of that form.", Printable(runId, 100)));
    const std::string device = runId.substr(0, sep);
    const Json fields = Json::parse(w.fieldsJson, nullptr, false);
    auto it = fields.is_object() ? fields.find("record") : fields.end();
    // Exactly one field is allowed, so nothing outside the hashed bytes can ride along in the
    // stored upload.
    if (!fields.is_object() || fields.size() != 1 || it == fields.end() || !it->is_object() ||
        !it->contains("bytesValue") || !(*it)["bytesValue"].is_string())
        return WriteVerdict::Refuse("A run upload holds one field, \"record\": a bytesValue with the run's record file.");
    const std::optional<std::string> bytes = vq::codec::FromBase64((*it)["bytesValue"].get<std::string>());
    if (!bytes || bytes->empty()) return WriteVerdict::Refuse("The run's \"record\" is empty.");
    const std::string& record = *bytes;
    // The id names these bytes: the same record always goes to the same document, and a copy of
    // one device's run cannot be filed under other numbers to be verified again and again.
    const std::string hash = std::to_string(vq::codec::Fnv1a64(record));
    if (runId.substr(sep + 1) != hash)
        return WriteVerdict::Refuse(fmt::format("A run goes to runs/{}_{}: {{n}} is the FNV-1a 64 of its bytes, not {}.",
                                                device, hash, Printable(runId.substr(sep + 1), 40)));
    const std::string sha = Sha256Hex(record);

    // The same bytes judged before, under any id: the verdict stands and nothing is simulated.
    const Json done = ParseFields(store.Read({kVerifiedRecords, sha}));
    if (done.is_object()) {
        const bool verified = done.contains("verified") && done["verified"].value("booleanValue", false);
        if (!verified) return Refused(StringField(done, "reason"));
        // A verified record counts only for the device named in it, so another device sending the
        // same bytes is refused here.
        if (StringField(done, "device") != device)
            return Refused("the record was made by another device; it counts for that device alone.");
        RunVerdict v;
        v.verified = true;
        v.device = device;
        v.score = IntegerField(done, "score", 0);
        v.collectibles = IntegerField(done, "collectibles", 0);
        v.runTime = done.contains("runTime") ? done["runTime"].value("doubleValue", 0.0) : 0.0;
        v.stateHash = StringField(done, "stateHash");
        // Keep runs again for a known record so that the run's document and the device's best are
        // filled in if they are missing. Nothing is simulated, and an existing run document or an
        // equal best stays as it is.
        Keep(store, runId, device, sha, v);
        return WriteVerdict::Accept();
    }

    // A turn: at most one verification of this device at a time, a few an hour, and at most
    // `concurrency` in all, with a few more uploads waiting.
    {
        std::unique_lock lock(mutex_);
        if (auto busy = inFlight_.find(device); busy != inFlight_.end()) {
            // A device has at most one entry in inFlight_, holding the hash of the record being
            // verified. A different record is turned away at once, and only a repeat of the same
            // one waits.
            if (busy->second != sha)
                return WriteVerdict::Refuse("A run of this device is being verified; upload one run at a time.", 429);
            // The same record sent again while it is verified (a client that retried): its
            // verdict is kept when that verification ends, and this upload then takes it.
            turnCv_.wait(lock, [&] { return !inFlight_.count(device) || (w.cancelled && w.cancelled->load()); });
            // The call below locks mutex_ again, so it has to be free by then. Starting over finds
            // the kept verdict if there is one; if the first attempt ended without keeping any,
            // this upload takes a turn of its own.
            lock.unlock();
            if (w.cancelled && w.cancelled->load())
                return WriteVerdict::Unavailable("The server is stopping; retry the upload later.", 5);
            return CheckUpload(w, store);
        }
        auto& starts = starts_[device];
        // The hour slides: a start at second 1000 is dropped once the clock reads 4600. Starts are
        // stored in order, so looking at the front is enough.
        const std::int64_t now = NowSeconds();
        while (!starts.empty() && starts.front() <= now - 3600) starts.pop_front();
        if (static_cast<int>(starts.size()) >= settings_.perDevicePerHour)
            return WriteVerdict::Refuse(fmt::format("This device has had {} runs verified in the last hour; retry later.",
                                                    settings_.perDevicePerHour),
                                        429);
        // Refused only when the running slots and the waiting places are both full: with
        // concurrency 2 and maxWaiting 3, the sixth upload is sent away. Nothing has been recorded
        // yet, so this refusal does not count towards the device's hourly starts.
        if (running_ >= settings_.concurrency && waiting_ >= settings_.maxWaiting)
            return WriteVerdict::Unavailable("The run verifier is busy; retry the upload later.", 30);
        // The start and the device are recorded before the wait. The wait releases mutex_, and a
        // second upload of this device arriving meanwhile must already see the entry.
        starts.push_back(now);
        inFlight_[device] = sha;
        ++waiting_;
        turnCv_.wait(lock, [&] { return running_ < settings_.concurrency || (w.cancelled && w.cancelled->load()); });
        --waiting_;
        // Counted even when the wait ended through cancellation, because Release takes one off on
        // every way out. The cancelled case returns right after Release is set up.
        ++running_;
    }
    // Gives the turn back on every return and on exceptions. By then Keep has finished, so an
    // upload woken by it can read the verdict.
    struct Release {
        RunVerifierHook& h;
        std::string device;
        ~Release() {
            {
                std::lock_guard lock(h.mutex_);
                --h.running_;
                h.inFlight_.erase(device);
            }
            // Wakes everyone, since two kinds of uploads wait on this one condition: those needing
            // a free slot and those waiting for this device's verification to end. Waking just one
            // could pick a waiter that cannot go on.
            h.turnCv_.notify_all();
        }
    } release{*this, device};
    if (w.cancelled && w.cancelled->load()) return WriteVerdict::Unavailable("The server is stopping; retry the upload later.");

    namespace fs = std::filesystem;
    std::error_code ec;
    // mkdtemp replaces the X characters in place, so this must be a writable string. Afterwards it
    // holds the real folder name.
    std::string scratch = (fs::temp_directory_path(ec) / "velquor-verify-XXXXXX").string();
    if (ec || !::mkdtemp(scratch.data())) return WriteVerdict::Unavailable("The run verifier has no scratch folder; retry later.");
    // Declared after Release, so it is destroyed first: the folder is gone before the slot is
    // passed on. Removal uses an error_code because a destructor must not throw.
    struct RemoveScratch {
        std::string dir;
        ~RemoveScratch() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } removeScratch{scratch};

    const auto t0 = std::chrono::steady_clock::now();
    LimitedRun run = vq::docstore::RunLimited(settings_.verifierPath, {"--verify-run", "-"}, record, settings_.limits,
                                              scratch, w.cancelled);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Attaches the time spent to the verdict, for refusals and failures as well as acceptances.
    // Every return below this point goes through it.
    auto cost = [&](WriteVerdict v) {
        v.wallSeconds = wall;
        v.cpuSeconds = run.cpuSeconds;
        return v;
    };
    auto logResult = [&](const std::string& what) {
        if (log_) log_->info("run {}: {} ({:.2f} s CPU, {:.2f} s)", runId, what, run.cpuSeconds, wall);
    };
    // A verdict the same bytes would get again: kept, so that they are never simulated twice.
    auto refuseForGood = [&](const std::string& why) {
        RunVerdict v;
        v.reason = why;
        Keep(store, runId, device, sha, v);
        return cost(Refused(why));
    };
    // Only an outcome that belongs to the bytes themselves is kept. Running out of CPU time is
    // treated that way; a wall clock limit, a signal, a failed start or a cancellation can depend
    // on the machine at that moment, so the same record may be tried again.
    switch (run.end) {
        case LimitedRun::End::StartFailed:
            if (log_) log_->error("the run verifier could not start: {}", run.error);
            return cost(WriteVerdict::Unavailable("The run verifier could not run; the upload was not verified."));
        case LimitedRun::End::Cancelled:
            logResult("cut off: the server is stopping");
            return cost(WriteVerdict::Unavailable("The server is stopping; retry the upload later.", 5));
        case LimitedRun::End::CpuLimit:
            logResult("cut off at its CPU limit");
            return refuseForGood(
                fmt::format("its verification used more than its {} s of CPU time.", settings_.limits.cpuSeconds));
        case LimitedRun::End::WallLimit:
            logResult("cut off at its time limit");
            return cost(Refused(fmt::format("its verification did not end within {} s.", settings_.limits.wallSeconds)));
        case LimitedRun::End::Signalled:
            logResult(fmt::format("the verifier ended on signal {}", run.code));
            return cost(Refused(fmt::format("its verifier ended abnormally (signal {}).", run.code)));
        case LimitedRun::End::Exited: break;
    }
    auto verdict = ParseVerdict(run.output);
    if (!verdict) {
        logResult(fmt::format("the verifier exited with status {} and no verdict", run.code));
        return cost(Refused(fmt::format("its verifier exited with status {} without a verdict.", run.code)));
    }
    // A claim of success must be backed by exit status 0. A refusal is taken whatever the status,
    // as it grants nothing.
    if (verdict->verified && run.code != 0) {
        logResult(fmt::format("a verified run, but the verifier exited with status {}", run.code));
        return cost(Refused(fmt::format("its verifier reported it verified but exited with status {}.", run.code)));
    }
    if (!verdict->verified) {
        logResult("refused: " + verdict->reason);
        return refuseForGood(verdict->reason);
    }
    if (verdict->device != device) {
        logResult("refused: recorded by another device");
        return refuseForGood(verdict->device.empty()
                                 ? "the record does not name the device that recorded it."
                                 : "the record was made by another device; it counts for that device alone.");
    }
    logResult(fmt::format("verified, score {}", verdict->score));
    // Stored before the acceptance is returned, so the device's best is in place when the client
    // goes on to write its board entry.
    Keep(store, runId, device, sha, *verdict);
    return cost(WriteVerdict::Accept());
}

// Records a verdict under the hash of the bytes and, for a verified run, also under the run id and
// as the device's best if it is higher. Takes mutex_ for the last step, so callers must not hold
// it.
void RunVerifierHook::Keep(CheckStore& store, const std::string& runId, const std::string& device,
                           const std::string& sha, const RunVerdict& v) {
    auto integer = [](std::int64_t n) { return Json{{"integerValue", std::to_string(n)}}; };
    auto text = [](const std::string& s) { return Json{{"stringValue", s}}; };
    // Read once, so the documents written by this call carry the same time.
    const std::string at = NowTimestamp();
    Json verdict = {{"verified", Json{{"booleanValue", v.verified}}}, {"verifiedAt", Json{{"timestampValue", at}}}};
    if (v.verified) {
        verdict["device"] = text(v.device);
        verdict["score"] = integer(v.score);
        verdict["collectibles"] = integer(v.collectibles);
        verdict["runTime"] = Json{{"doubleValue", v.runTime}};
        verdict["stateHash"] = text(v.stateHash);
    } else {
        verdict["reason"] = text(v.reason);
    }
    store.Write({kVerifiedRecords, sha}, verdict.dump());
    if (!v.verified) return;
    // Written only when absent, so the first verification time stays when the same run is uploaded
    // again.
    if (!store.Read({kVerifiedRuns, runId}))
        store.Write({kVerifiedRuns, runId},
                    Json{{"collectibles", integer(v.collectibles)},
                         {"device", text(device)},
                         {"recordSha256", text(sha)},
                         {"runTime", Json{{"doubleValue", v.runTime}}},
                         {"score", integer(v.score)},
                         {"stateHash", text(v.stateHash)},
                         {"verifiedAt", Json{{"timestampValue", at}}}}
                        .dump());
    // The device's best: a read, a comparison and a write that two uploads must not interleave.
    std::lock_guard lock(mutex_);
    const Json best = ParseFields(store.Read({kVerifiedBest, device}));
    // With no best yet the comparison is against -1, so even a score of 0 is stored. The
    // comparison is strict: after a best of 500, another 500 leaves the earlier run in place and
    // 501 replaces it.
    if (v.score > (best.is_object() ? IntegerField(best, "score", -1) : -1))
        store.Write({kVerifiedBest, device}, Json{{"collectibles", integer(v.collectibles)},
                                                  {"run", text(runId)},
                                                  {"runTime", Json{{"doubleValue", v.runTime}}},
                                                  {"score", integer(v.score)},
                                                  {"verifiedAt", Json{{"timestampValue", at}}}}
                                                 .dump());
}

// Compares an entry's high score with the device's verified best. Because the best is read at the
// time of the write, the run has to be uploaded and accepted before the entry that reports it.
WriteVerdict RunVerifierHook::CheckBoardEntry(const CheckedWrite& w, CheckStore& store) {
    const std::string owner = BoardEntryOwner(w.document);
    const Json fields = Json::parse(w.fieldsJson, nullptr, false);
    if (owner.empty() || w.isDelete || !fields.is_object() || !fields.contains("highScore")) return WriteVerdict::Accept();
    const std::int64_t score = IntegerField(fields, "highScore", 0);
    // A high score of zero claims nothing, so a new player's entry needs no verified run.
    if (score <= 0) return WriteVerdict::Accept();
    const Json best = ParseFields(store.Read({kVerifiedBest, owner}));
    // A device without a verified run counts as 0, so any positive score is refused until one is
    // uploaded. With a best of 900, an entry of 900 passes and 901 does not.
    const std::int64_t verified = best.is_object() ? IntegerField(best, "score", 0) : 0;
    if (score <= verified) return WriteVerdict::Accept();
    // The message tells the client which upload is needed. The doubled braces print a literal {n},
    // standing for the record's hash that CheckUpload expects in the id.
    return WriteVerdict::Refuse(
        verified > 0 ? fmt::format("The high score {} is above this device's best verified run ({}): upload the run "
                                   "that scored it to runs/{}_{{n}} first.",
                                   score, verified, owner)
                     : fmt::format("The high score {} is not backed by a verified run of this device: upload the run "
                                   "that scored it to runs/{}_{{n}} first.",
                                   score, owner),
        403);
}

}  // namespace velquor
