// The balance lab as a designer runs it: a small lab of real headless runs in worker processes, its
// JSON summary checked against its per-run records, its report opened in headless Chromium with
// every plot present and drawn, and the same lab on one worker giving the same runs.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command, returns its status and standard output.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    std::size_t n;
    std::string text;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<json> Records(const fs::path& file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

std::string Chromium() {
    for (const char* c : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(c)) return c;
    return {};
}

class LabReportTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A folder per process: ctest runs each of these tests in a process of its own, at once.
        dir_ = fs::path(TEST_WORK_DIR) / ("lab-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Two skills far apart, short runs: a novice dies in some, the perfect pilot in none.
        const std::string common = std::string(VELQUOR_LAB_BIN) +
                                   " --runs 8 --minutes 1.5 --skill novice --skill perfect --seed 11 ";
        status_ = Shell(common + "--jobs 3 --out " + (dir_ / "a").string() + " 2>" + (dir_ / "a.log").string());
        statusOne_ = Shell(common + "--jobs 1 --no-report --out " + (dir_ / "b").string() + " 2>" +
                           (dir_ / "b.log").string());
    }
    static inline fs::path dir_;
    static inline int status_ = -1, statusOne_ = -1;
};

}  // namespace

TEST_F(LabReportTest, TheSummaryTotalsAreTheSumsOfThePerRunRecords) {
    ASSERT_EQ(status_, 0) << Read(dir_ / "a.log");
    auto runs = Records(dir_ / "a" / "runs.jsonl");
    json summary = json::parse(Read(dir_ / "a" / "summary.json"));
    ASSERT_EQ(runs.size(), 8u);
    long long deaths = 0, collectibles = 0, currency = 0, taken = 0, missed = 0, nearMisses = 0, combos = 0, score = 0;
    double play = 0;
    std::map<std::string, long long> hits, perSkill, patternDeaths;
    for (const json& r : runs) {
        deaths += r["died"].get<bool>();
        collectibles += r["collectibles"].get<long long>();
        currency += r["currency"].get<long long>();
        taken += r["pickupsTaken"].get<long long>();
        missed += r["pickupsMissed"].get<long long>();
        nearMisses += r["nearMisses"].get<long long>();
        combos += static_cast<long long>(r["combos"].size());
        score += r["score"].get<long long>();
        play += r["timeAlive"].get<double>();
        perSkill[r["skill"]] += 1;
        for (const json& h : r["hits"]) hits[h["outcome"]] += 1;
        // A run ends early only with a fatal hit, and it is the record's cause of death.
        EXPECT_EQ(r["died"].get<bool>(), r.contains("death")) << r.dump();
        if (r.contains("death")) {
            EXPECT_EQ(r["death"]["outcome"], "fatal");
            EXPECT_NE(r["death"]["pattern"], "?") << "a death that matched no pattern";
            patternDeaths[r["death"]["pattern"]] += 1;
        } else {
            EXPECT_NEAR(r["timeAlive"].get<double>(), 90.0, 0.05);
        }
        EXPECT_EQ(r["unmatchedSpawns"], 0) << "a spawn that matched no pattern of the set";
        EXPECT_FALSE(r["samples"].empty());
        // The game's own count of collectibles is its currency's gain (a fresh profile, no rewards).
        EXPECT_EQ(r["collectibles"], r["currency"]);
    }
    const json& t = summary["totals"];
    EXPECT_EQ(t["runs"], 8);
    EXPECT_EQ(t["deaths"], deaths);
    EXPECT_EQ(t["reachedTimeLimit"], 8 - deaths);
    EXPECT_EQ(t["collectibles"], collectibles);
    EXPECT_EQ(t["currency"], currency);
    EXPECT_EQ(t["pickupsTaken"], taken);
    EXPECT_EQ(t["pickupsMissed"], missed);
    EXPECT_EQ(t["nearMisses"], nearMisses);
    EXPECT_EQ(t["combos"], combos);
    EXPECT_EQ(t["score"], score);
    EXPECT_NEAR(t["playSeconds"].get<double>(), play, 0.01);
    for (const char* o : {"shield", "critical", "fatal"}) EXPECT_EQ(t["hits"][o], hits[o]) << o;
    EXPECT_EQ(t["hits"]["fatal"], deaths);
    EXPECT_EQ(perSkill["novice"], 4);
    EXPECT_EQ(summary["bySkill"]["novice"]["runs"], 4);
    EXPECT_EQ(summary["bySkill"]["perfect"]["runs"], 4);
    long long byPattern = 0;
    for (const json& row : summary["deaths"]["byPattern"]) {
        byPattern += row["deaths"].get<long long>();
        EXPECT_EQ(row["deaths"].get<long long>(), patternDeaths[row["pattern"]]) << row.dump();
    }
    EXPECT_EQ(byPattern, deaths);
    // The runs played something: collectibles were taken and patterns met.
    EXPECT_GT(collectibles, 0);
    EXPECT_FALSE(summary["patterns"].empty());
    EXPECT_FALSE(summary["ships"].empty());
}

TEST_F(LabReportTest, OneWorkerOrThreePlayTheSameRuns) {
    ASSERT_EQ(status_, 0) << Read(dir_ / "a.log");
    ASSERT_EQ(statusOne_, 0) << Read(dir_ / "b.log");
    auto a = Records(dir_ / "a" / "runs.jsonl"), b = Records(dir_ / "b" / "runs.jsonl");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i].erase("wallSeconds"), b[i].erase("wallSeconds");
        EXPECT_EQ(a[i], b[i]) << "run " << i << " differs with the runs a worker played before it";
    }
}

TEST_F(LabReportTest, TheReportDrawsEveryPlotInChromium) {
    ASSERT_EQ(status_, 0) << Read(dir_ / "a.log");
    const std::string chromium = Chromium();
    ASSERT_FALSE(chromium.empty()) << "Debian's chromium is needed (tools/install-deps.sh installs it)";
    std::string page = Read(dir_ / "a" / "report.html");
    ASSERT_FALSE(page.empty());
    // Everything inline: no file, script or style is fetched from elsewhere.
    EXPECT_EQ(page.find("src='http"), std::string::npos);
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    // The page as the browser decoded it: each plot's size and how many of its pixels differ from
    // its corner's colour, written into the document for --dump-dom to print.
    const std::string probe = R"(<script>
window.addEventListener('load', () => {
  const out = [];
  for (const img of document.querySelectorAll('img')) {
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    let ink = 0;
    if (c.width && c.height) {
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4)
        if (Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) > 30) ink++;
    }
    out.push(img.id + ' ' + c.width + ' ' + c.height + ' ' + ink);
  }
  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = 'PROBE[' + out.join(';') + ']';
  document.body.appendChild(pre);
});
</script>)";
    const auto at = page.rfind("</body>");
    ASSERT_NE(at, std::string::npos);
    page.insert(at, probe);
    const fs::path probed = dir_ / "probed.html";
    std::ofstream(probed) << page;
    std::string dom;
    int rc = Shell(chromium + " --headless --no-sandbox --disable-gpu --virtual-time-budget=10000 --dump-dom 'file://" +
                       probed.string() + "' 2>/dev/null",
                   &dom);
    ASSERT_EQ(rc, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dom, m, std::regex(R"(id="probe">PROBE\[([^\]]*)\])"))) << dom.substr(0, 2000);
    std::map<std::string, std::vector<long>> plots;
    std::stringstream items(m[1].str());
    for (std::string item; std::getline(items, item, ';');) {
        std::stringstream f(item);
        std::string id;
        long w = 0, h = 0, ink = 0;
        f >> id >> w >> h >> ink;
        plots[id] = {w, h, ink};
    }
    for (const char* id : {"plot-survival", "plot-deaths-pattern", "plot-deaths-kind", "plot-over-time", "plot-steps",
                           "plot-score", "plot-length", "plot-currency", "plot-rates"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(plots.count(id), 1u) << "missing from the report";
        const auto& p = plots[id];
        EXPECT_GT(p[0], 200);
        EXPECT_GT(p[1], 150);
        // Axes, labels and data: a plot with only its frame drawn has far less ink than this.
        EXPECT_GT(p[2], p[0] * p[1] / 100) << "the image is blank";
    }
    // The findings are written out, not only plotted.
    EXPECT_NE(dom.find("Dead weight"), std::string::npos);
    EXPECT_NE(dom.find("Milestones"), std::string::npos);
}

TEST(LabCli, BadOptionsAreRefusedWithTheirReason) {
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {{"--skill wizard", "neither a preset"},
                          {"--skill novice --skill novice", "given twice"},
                          {"--runs 0", "--runs"},
                          {"--assets /nonexistent-folder-of-the-lab", "--assets"}};
    for (const Case& c : cases) {
        std::string out;
        int rc = Shell(std::string(VELQUOR_LAB_BIN) + " --no-report --out " +
                           (fs::path(TEST_WORK_DIR) / "lab-cli").string() + " " + c.args + " 2>&1",
                       &out);
        EXPECT_EQ(rc, 2) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}
