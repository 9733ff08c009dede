// velquor-lab: the balance lab. Plays many headless runs of the real game with a pilot at several
// skill levels, on every core (one worker process per core), and writes per-run records, a JSON
// summary and one self-contained HTML report with plots.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/lab/LabRunner.h"
#include "tools/lab/Skill.h"
#include "tools/lab/Summary.h"
#include "tools/lab/WorkerPool.h"

namespace fs = std::filesystem;
// POSIX leaves this declaration to the program. RunProgram passes it to posix_spawnp, so the child
// gets the same environment as this process.
extern char** environ;

namespace {

// Failure is also the status when some runs failed but the records and summary were still written;
// usage covers bad options, including a bad or repeated --skill.
constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;

// Hands the code back so that a caller can print the message and leave in a single return
// statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "velquor-lab: %s\n", message.c_str());
    return code;
}

// The worker: sets the game up once, then plays the runs it is sent, one line each way.
int WorkerMain(const std::string& assets, const std::string& profile, const std::string& scratch) {
    // Every worker plays in a folder of its own.
    lab::WorkerSetup setup{assets, profile, scratch + "-" + std::to_string(::getpid())};
    std::string error;
    if (!lab::LabRunner::Setup(setup, &error)) return Fail(kExitFailure, error);
    // The greeting carries the catalogue, so the parent gets it from a worker and needs no game
    // setup of its own.
    nlohmann::json hello = {{"hello", "velquor-lab worker"}, {"catalogue", lab::LabRunner::Catalogue()}};
    std::cout << hello.dump() << std::endl;
    std::string line;
    // The loop ends when standard input is closed, which is the normal way for a worker to finish,
    // with status 0.
    while (std::getline(std::cin, line)) {
        // "index seed minutes name reaction error lookAhead"
        std::istringstream in(line);
        int index = 0;
        unsigned seed = 0;
        double minutes = 0;
        lab::Skill skill;
        // The fields must stand in the order in which main prints them. They are split at
        // whitespace, so a skill name has to be a single word, or the numbers after it would be
        // read from the wrong place.
        if (!(in >> index >> seed >> minutes >> skill.name >> skill.reaction >> skill.errorRate >> skill.lookAhead))
            return Fail(kExitFailure, "worker: an order it cannot read: " + line);
        lab::RunRecord r = lab::LabRunner::Play(index, seed, skill, minutes);
        // An indent of -1 keeps the record on one line, which the line-by-line exchange depends
        // on. The replace handler puts a substitute character for bytes that are not valid UTF-8;
        // the default handler would throw and end the worker.
        std::cout << lab::ToJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    }
    return kExitOk;
}

// Writes the whole text to a neighbouring file and then renames it over the target, so a reader
// finds either the previous file or the complete new one. A failed write leaves the target as it
// was. The error pointer may be null.
bool WriteAtomically(const fs::path& file, const std::string& text, std::string* error) {
    fs::path tmp = file;
    // Appending to the name ("runs.jsonl" becomes "runs.jsonl.tmp") keeps both files in one
    // folder, since a rename cannot cross file systems.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may only fail when it reaches the system, so the flush has to come before
        // the stream's state is tested.
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        if (error) *error = "cannot rename " + tmp.string() + " to " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The report script: beside the program (the build tree), else in the install prefix's share folder.
std::optional<fs::path> FindReportScript() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // For a program at /opt/x/bin/velquor-lab the second candidate is
    // /opt/x/bin/../share/velquor/lab_report.py. With the error code passed in, a missing file
    // simply counts as no match and does not throw.
    for (fs::path p : {self.parent_path() / "lab_report.py", self.parent_path() / ".." / "share" / "velquor" / "lab_report.py"})
        if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

// Runs a program and waits for it; empty when it ended with status 0, else what went wrong.
std::string RunProgram(std::vector<std::string> argv) {
    // The pointers lead into the strings of argv, which is taken by value so that they are
    // writable and outlive the spawn. The list has to end in a null pointer.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself and does not report through errno. It searches
    // PATH when the name has no slash, so a plain "python3" works too.
    if (int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
        return "cannot start " + argv[0] + ": " + std::strerror(rc);
    int status = 0;
    // A signal arriving during the wait makes waitpid fail with EINTR, which says nothing about
    // the child, so the wait is repeated.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return "cannot wait for " + argv[0];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // The message names the first argument as well, here the script, so callers must pass at least
    // two entries.
    return argv[0] + " " + argv[1] + (WIFEXITED(status) ? " ended with status " + std::to_string(WEXITSTATUS(status))
                                                        : " was killed by signal " + std::to_string(WTERMSIG(status)));
}

// The progress: a bar redrawn in place on a terminal, a line per finished batch otherwise.
class Progress {
public:
    Progress(int total, int batchSize) : total_(total), batch_(std::max(1, batchSize)), tty_(::isatty(2)),
        start_(std::chrono::steady_clock::now()) {
        // Rounds up so that a short last batch counts: 200 runs in batches of 30 give 229 / 30 = 7
        // batches, the last with 20 runs.
        batches_ = (total_ + batch_ - 1) / batch_;
        left_.assign(static_cast<std::size_t>(batches_), 0);
        for (int i = 0; i < total_; ++i) left_[static_cast<std::size_t>(i / batch_)] += 1;
    }
    // Must be called exactly once for each run, failed or not, because a batch is finished when
    // its count of open runs reaches zero. Runs may finish in any order, as the batch is found
    // from the index.
    void Done(int index, bool failed) {
        ++done_;
        failed_ += failed;
        const double secs = Seconds();
        // The decrement stands first so that it happens on a terminal too, where the batch lines
        // are not printed.
        if (--left_[static_cast<std::size_t>(index / batch_)] == 0 && !tty_) {
            ++batchesDone_;
            // Indices count from 0 but the printed runs from 1: index 45 with batches of 10 gives
            // runs 41 to 50, cut off at the total for the last batch.
            int first = index / batch_ * batch_ + 1, last = std::min(total_, first + batch_ - 1);
            std::fprintf(stderr, "batch %d/%d done (runs %d-%d): %d/%d runs, %d failed, %.1f s\n", batchesDone_,
                         batches_, first, last, done_, total_, failed_, secs);
        }
        if (tty_) {
            const int width = 40;
            // Integer division rounds down, so the bar is full only when the last run is done: 50
            // of 200 runs fill 50 * 40 / 200 = 10 places.
            int filled = total_ ? done_ * width / total_ : width;
            std::fprintf(stderr, "\r[%s%s] %d/%d runs, %.1f s%s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done_, total_, secs,
                         failed_ ? (", " + std::to_string(failed_) + " failed").c_str() : "");
            if (done_ == total_) std::fprintf(stderr, "\n");
        }
    }
    // Counts from construction on the steady clock, so a change of the system time during a long
    // session does not distort it.
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    int total_, batch_, batches_ = 0, batchesDone_ = 0, done_ = 0, failed_ = 0;
    bool tty_;
    // Runs still open in each batch, indexed by run index / batch_.
    std::vector<int> left_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Acts in two roles. With --worker it plays orders from standard input; otherwise it checks the
// options and folders, starts copies of itself as workers, hands out one order per run, and turns
// the answers into records, summary and report. What can be checked early is checked before the
// first run, so a long session does not end on a bad folder or a missing script.
int main(int argc, char** argv) {
    CLI::App cli{"velquor-lab: plays many headless runs with a pilot at several skill levels and reports on the "
                 "game's balance"};
    // Zero for jobs and batch means not given. The range checks on the options refuse a zero from
    // the user, so the two cases cannot be confused.
    int runs = 200, jobs = 0, batch = 0;
    double minutes = 5;
    unsigned seed = 1;
    std::vector<std::string> skillTexts;
    std::string dataDir, assetsDir, outDir = "lab-report", python = "/usr/bin/python3";
    bool noReport = false, worker = false;
    std::string scratch;
    cli.add_option("--runs", runs, "Number of runs, spread evenly over the skills")->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    cli.add_option("--minutes", minutes, "Longest run, in minutes of run time (a run that lasts is stopped there)")
        ->capture_default_str()->check(CLI::Range(0.05, 600.0));
    cli.add_option("--skill", skillTexts,
                   "A pilot skill: novice, casual, expert, perfect, or NAME:REACTION:ERROR:LOOKAHEAD (seconds, "
                   "chance per move, world units); repeatable (default: the four presets, mixed)");
    cli.add_option("--seed", seed, "Seed of the first run of each skill; the next runs take the next seeds")
        ->capture_default_str();
    cli.add_option("--jobs", jobs, "Worker processes (default: one per usable core)")->check(CLI::Range(1, 1024));
    cli.add_option("--batch", batch, "Runs per batch of the progress lines (default: a twentieth of the runs)")
        ->check(CLI::Range(1, 1000000));
    cli.add_option("--data-dir", dataDir, "Start every run from this profile folder (copied; never written). "
                                         "Default: a fresh profile")->check(CLI::ExistingDirectory);
    cli.add_option("--assets", assetsDir, "Folder of the game's data files, e.g. a changed patterns.json")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--out", outDir, "Folder for runs.jsonl, summary.json and report.html (made if missing)")
        ->capture_default_str();
    cli.add_flag("--no-report", noReport, "Write the records and the summary only, no HTML report");
    cli.add_option("--python", python, "Python interpreter with matplotlib for the report")->capture_default_str();
    cli.add_flag("--worker", worker)->group("");  // internal: one worker process
    // The empty group name keeps an option out of the help text. The parent passes this one on
    // each worker's command line.
    cli.add_option("--scratch", scratch)->group("");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // The help request is itself a kind of ParseError, so its handler has to come first, or
        // asking for help would end as a usage error.
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "velquor-lab: %s\nRun 'velquor-lab --help' for the options.\n", e.what());
        return kExitUsage;
    }
    if (worker) {
        if (scratch.empty()) return Fail(kExitUsage, "--worker needs --scratch");
        return WorkerMain(assetsDir, dataDir, scratch);
    }

    std::vector<lab::Skill> skills;
    // Presets apply only when no --skill is given; a single --skill replaces all of them.
    if (skillTexts.empty()) skills = lab::SkillPresets();
    for (const std::string& t : skillTexts) {
        std::string error;
        auto s = lab::ParseSkill(t, &error);
        if (!s) return Fail(kExitUsage, "--skill " + error);
        // The summary is given the skills by name alone, so two settings under one name could not
        // be told apart.
        if (std::any_of(skills.begin(), skills.end(), [&](const lab::Skill& k) { return k.name == s->name; }))
            return Fail(kExitUsage, "--skill " + s->name + " is given twice");
        skills.push_back(*s);
    }
    std::error_code ec;
    // The error code is not looked at here because the next line tests what matters: whether the
    // folder is there now, new or old.
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec)) return Fail(kExitFailure, "--out " + outDir + ": cannot be made");
    if (::access(outDir.c_str(), W_OK) != 0) return Fail(kExitFailure, "--out " + outDir + ": cannot be written to");
    std::optional<fs::path> script;
    if (!noReport) {
        script = FindReportScript();
        if (!script) return Fail(kExitFailure, "the report script lab_report.py is neither beside the program nor in "
                                               "../share/velquor (use --no-report to go without the report)");
    }
    // The runs' profiles are scratch: in memory (/dev/shm) unless TMPDIR says otherwise, so the game's
    // saves (one per collectible, each with its fsyncs) cost the workers no waiting on a disk.
    fs::path scratchBase = fs::temp_directory_path();
    // Making entries in a folder takes both write and search permission, hence the two flags.
    if (!std::getenv("TMPDIR") && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
        scratchBase = "/dev/shm";
    std::string tmpl = (scratchBase / "velquor-lab-XXXXXX").string();
    // mkdtemp replaces the six X in place, so from here on tmpl holds the real folder name, which
    // the cleanup and the workers' scratch path use.
    if (!::mkdtemp(tmpl.data())) return Fail(kExitFailure, "cannot make a scratch folder in " + scratchBase.string());
    // Removes the scratch folder on every later return from main, including the failures. The
    // error code overload keeps the destructor from throwing.
    struct RemoveScratch {
        fs::path dir;
        ~RemoveScratch() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } removeScratch{tmpl};

    if (jobs <= 0) jobs = lab::UsableCores();
    // More workers than runs would have nothing to play: 3 runs on 8 cores start 3 workers.
    jobs = std::min(jobs, runs);
    std::vector<lab::Order> orders;
    const int k = static_cast<int>(skills.size());
    // Runs take the skills in turn, and the seed moves on after each full round. With 4 skills and
    // first seed 1, runs 0 to 3 use seed 1 and run 6 is the third skill with seed 2, so the skills
    // meet the same seeds. Ten runs split 3, 3, 2, 2.
    for (int i = 0; i < runs; ++i) {
        const lab::Skill& s = skills[static_cast<std::size_t>(i % k)];
        char line[512];
        std::snprintf(line, sizeof line, "%d %u %.6f %s %.6f %.6f %.6f", i, seed + static_cast<unsigned>(i / k), minutes,
                      s.name.c_str(), s.reaction, s.errorRate, s.lookAhead);
        orders.push_back({i, line});
    }
    std::error_code selfEc;
    fs::path self = fs::read_symlink("/proc/self/exe", selfEc);
    if (selfEc) return Fail(kExitFailure, "cannot find the program's own file to start workers");
    // Each worker has a scratch folder of its own; workers started later (after one died) get new ones.
    std::vector<std::string> args = {self.string(), "--worker", "--scratch", (fs::path(tmpl) / "worker").string()};
    // Made absolute so that the path does not depend on the folder a worker runs in.
    if (!assetsDir.empty()) args.insert(args.end(), {"--assets", fs::absolute(assetsDir).string()});
    if (!dataDir.empty()) args.insert(args.end(), {"--data-dir", fs::absolute(dataDir).string()});

    std::fprintf(stderr, "velquor-lab: %d runs of at most %g min, skills", runs, minutes);
    for (const auto& s : skills) std::fprintf(stderr, " %s", s.name.c_str());
    std::fprintf(stderr, ", %d worker processes\n", jobs);

    // One slot per run index, so the records come out in run order whatever order the workers
    // finish in. A slot left empty is a failed run.
    std::vector<std::optional<lab::RunRecord>> records(static_cast<std::size_t>(runs));
    std::vector<std::string> failures;
    nlohmann::json catalogue;
    // The default rounds up to about twenty batches: 200 runs give 219 / 20 = 10 runs each, and a
    // single run gives 1.
    Progress progress(runs, batch > 0 ? batch : std::max(1, (runs + 19) / 20));
    lab::WorkerPool pool(args, jobs);
    std::string poolError;
    bool ok = pool.Run(
        orders,
        [&](const std::string& line) {
            // The first greeting that holds a catalogue settles it; later ones are ignored.
            if (!catalogue.is_null()) return;
            // With exceptions turned off, unreadable text gives a discarded value. The catalogue
            // then stays null until another greeting supplies it.
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.contains("catalogue")) catalogue = j["catalogue"];
        },
        [&](int index, const std::string& line) {
            bool failed = false;
            try {
                // Parsing and conversion both throw on a bad answer. Catching that here costs one
                // run, not the whole session.
                records[static_cast<std::size_t>(index)] = lab::RunRecordFromJson(nlohmann::json::parse(line));
            } catch (const std::exception& e) {
                failures.push_back("run " + std::to_string(index) + ": the worker's answer cannot be read: " + e.what());
                failed = true;
            }
            progress.Done(index, failed);
        },
        [&](int index, const std::string& why) {
            failures.push_back("run " + std::to_string(index) + ": " + why);
            progress.Done(index, true);
        },
        &poolError);
    if (!ok) return Fail(kExitFailure, poolError.empty() ? "the workers could not run" : poolError);
    // Taken before the summary and report are made, so it covers the pool's work and not the
    // evaluation.
    const double wall = progress.Seconds();

    lab::SummaryInput in;
    // Moves the records out, so the slots must not be read afterwards. Failed runs are skipped
    // here and appear only under failedRuns.
    for (auto& r : records)
        if (r) in.runs.push_back(std::move(*r));
    for (const auto& s : skills) in.skills.push_back(s.name);
    in.catalogue = catalogue;
    in.minutes = minutes;
    nlohmann::json skillJson = nlohmann::json::array();
    for (const auto& s : skills)
        skillJson.push_back({{"name", s.name}, {"reaction", s.reaction}, {"errorRate", s.errorRate}, {"lookAhead", s.lookAhead}});
    in.settings = {{"runs", runs},
                   {"minutes", minutes},
                   {"firstSeed", seed},
                   {"skills", skillJson},
                   {"workers", jobs},
                   {"wallSeconds", std::round(wall * 100) / 100},
                   {"assets", assetsDir.empty() ? "default" : assetsDir},
                   {"profile", dataDir.empty() ? "fresh" : dataDir},
                   {"failedRuns", failures}};
    nlohmann::json summary = lab::Summarize(in);

    std::string lines;
    for (const auto& r : in.runs) lines += lab::ToJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string error;
    const fs::path out(outDir);
    // The records go first, and if they cannot be written the summary is not touched.
    if (!WriteAtomically(out / "runs.jsonl", lines, &error) ||
        !WriteAtomically(out / "summary.json", summary.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", &error))
        return Fail(kExitFailure, error);
    for (const auto& f : failures) std::fprintf(stderr, "velquor-lab: %s\n", f.c_str());
    std::fprintf(stderr, "velquor-lab: %zu runs in %.1f s on %d workers; records in %s, summary in %s\n", in.runs.size(),
                 wall, jobs, (out / "runs.jsonl").c_str(), (out / "summary.json").c_str());
    if (script) {
        std::vector<std::string> cmd = {python, script->string(), "--summary", (out / "summary.json").string(),
                                        "--runs", (out / "runs.jsonl").string(), "--out", (out / "report.html").string()};
        // A failed report changes the exit status, but the records and summary already written
        // stay in place.
        if (std::string problem = RunProgram(cmd); !problem.empty())
            return Fail(kExitFailure, "the report could not be made: " + problem);
        std::fprintf(stderr, "velquor-lab: report in %s\n", (out / "report.html").c_str());
    }
    // A single failed run is enough for the failure status, although all the output has been
    // written by now.
    return failures.empty() ? kExitOk : kExitFailure;
}
