#!/usr/bin/python3
"""The balance lab's report: one self-contained HTML file (every plot a PNG inlined as base64)
drawn with matplotlib from velquor-lab's summary.json and runs.jsonl.

    lab_report.py --summary summary.json --runs runs.jsonl --out report.html

Run with Debian's interpreter (/usr/bin/python3) and its python3-matplotlib package.
"""
import argparse
import base64
import html
import io
import json
import math
import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # no display: the plots are only ever written to PNG
import matplotlib.pyplot as plt  # noqa: E402

SKILL_COLOURS = ["#d62728", "#ff7f0e", "#2ca02c", "#1f77b4", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"]


def colour(skills, skill):
    return SKILL_COLOURS[skills.index(skill) % len(SKILL_COLOURS)] if skill in skills else "#555555"


def png(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=90, bbox_inches="tight")
    plt.close(fig)
    return base64.b64encode(buf.getvalue()).decode("ascii")


def plot_survival(summary, skills):
    fig, ax = plt.subplots(figsize=(8, 4.5))
    for skill in skills:
        s = summary["bySkill"].get(skill)
        if not s:
            continue
        pts = s["survival"]
        xs, ys = [], []
        for t, surv, _, _ in pts:
            if xs:
                xs.append(t)
                ys.append(ys[-1])
            xs.append(t)
            ys.append(surv)
        xs.append(summary["settings"]["minutes"] * 60)
        ys.append(ys[-1])
        ax.plot([x / 60 for x in xs], ys, label=f"{skill} ({s['runs']} runs)", color=colour(skills, skill), lw=2)
    ax.set_xlabel("run time (minutes)")
    ax.set_ylabel("share of runs still alive")
    ax.set_ylim(-0.02, 1.02)
    ax.axhline(0.5, color="#999", lw=0.8, ls="--")
    ax.set_title("Survival by skill (Kaplan–Meier; runs that reach the time limit are censored)")
    ax.legend(loc="lower left")
    ax.grid(alpha=0.3)
    return png(fig)


def plot_deaths_by_pattern(summary, skills):
    rows = [r for r in summary["deaths"]["byPattern"]]
    rows.sort(key=lambda r: (r["deaths"], r["firstHits"]))
    fig, ax = plt.subplots(figsize=(8, max(4, 0.22 * len(rows) + 1)))
    names = [f"{r['pattern']} ({r['difficulty'][0] if r['difficulty'] else '?'})" for r in rows]
    left = [0] * len(rows)
    for skill in skills:
        vals = [r["deathsBySkill"].get(skill, 0) for r in rows]
        ax.barh(names, vals, left=left, color=colour(skills, skill), label=skill)
        left = [a + b for a, b in zip(left, vals)]
    ax.set_xlabel("runs ended by the pattern (the fatal hit)")
    ax.set_title("Deaths by pattern (E/M/H: the pattern's class)")
    ax.tick_params(axis="y", labelsize=7)
    ax.legend(loc="lower right")
    ax.grid(axis="x", alpha=0.3)
    return png(fig)


def plot_deaths_by_kind(summary, skills):
    kinds = sorted(summary["deaths"]["byKind"].keys()) or ["(no deaths)"]
    fig, ax = plt.subplots(figsize=(8, 4))
    width = 0.8 / max(1, len(skills))
    for i, skill in enumerate(skills):
        vals = [summary["deaths"]["byKind"].get(k, {}).get(skill, 0) for k in kinds]
        ax.bar([x + i * width for x in range(len(kinds))], vals, width, label=skill, color=colour(skills, skill))
    ax.set_xticks([x + width * (len(skills) - 1) / 2 for x in range(len(kinds))])
    ax.set_xticklabels(kinds)
    ax.set_ylabel("deaths")
    ax.set_title("Deaths by the kind of entry that dealt the fatal hit")
    ax.legend()
    ax.grid(axis="y", alpha=0.3)
    return png(fig)


def plot_over_time(summary, skills):
    fig, (a1, a2) = plt.subplots(2, 1, figsize=(8, 6), sharex=True)
    for skill in skills:
        rows = summary["overTime"].get(skill)
        if not rows:
            continue
        t = [r[0] / 60 for r in rows]
        a1.plot(t, [r[1] for r in rows], color=colour(skills, skill), label=skill)
        a2.plot(t, [r[2] for r in rows], color=colour(skills, skill), label=skill)
    a1.set_ylabel("forward speed")
    a1.set_title("Speed and difficulty step over run time (mean of the runs still going)")
    a1.legend()
    a1.grid(alpha=0.3)
    a2.set_ylabel("difficulty step")
    a2.set_xlabel("run time (minutes)")
    a2.grid(alpha=0.3)
    return png(fig)


def plot_distribution(runs, skills, key, label, title, scale=1.0):
    fig, ax = plt.subplots(figsize=(8, 4))
    values = [r[key] * scale for r in runs]
    top = max(values) if values else 1
    bins = [top * i / 30 for i in range(31)] if top > 0 else 10
    data = [[r[key] * scale for r in runs if r["skill"] == s] for s in skills]
    ax.hist(data, bins=bins, stacked=True, label=skills, color=[colour(skills, s) for s in skills])
    ax.set_xlabel(label)
    ax.set_ylabel("runs")
    ax.set_title(title)
    ax.legend()
    ax.grid(alpha=0.3)
    return png(fig)


def plot_currency(summary, skills):
    fig, (a1, a2) = plt.subplots(1, 2, figsize=(10, 4))
    present = [s for s in skills if s in summary["bySkill"]]
    a1.bar(present, [summary["bySkill"][s]["perMinute"]["currency"] for s in present],
           color=[colour(skills, s) for s in present])
    a1.set_ylabel("currency per minute of play")
    a1.set_title("Currency per minute")
    a1.grid(axis="y", alpha=0.3)
    ships = [s for s in summary["ships"] if s["price"] > 0]
    width = 0.8 / max(1, len(present))
    for i, skill in enumerate(present):
        afford = {a["ship"]: a["runs"] for a in summary["bySkill"][skill]["runsToAfford"]}
        vals = [afford.get(s["name"]) or 0 for s in ships]
        a2.bar([x + i * width for x in range(len(ships))], vals, width, label=skill, color=colour(skills, skill))
    a2.set_xticks([x + width * (len(present) - 1) / 2 for x in range(len(ships))])
    a2.set_xticklabels([f"{s['name']}\n{s['price']}" for s in ships], fontsize=8)
    a2.set_yscale("log")
    a2.set_ylabel("runs needed (log scale)")
    a2.set_title("Runs needed to afford each ship")
    a2.legend(fontsize=8)
    a2.grid(axis="y", alpha=0.3)
    return png(fig)


def plot_rates(summary, skills):
    present = [s for s in skills if s in summary["bySkill"]]
    measures = [("pickupsTaken", "pickups taken"), ("pickupsMissed", "pickups missed"),
                ("nearMisses", "near misses"), ("combos", "combos")]
    fig, ax = plt.subplots(figsize=(8, 4))
    width = 0.8 / max(1, len(present))
    for i, skill in enumerate(present):
        vals = [summary["bySkill"][skill]["perMinute"][m] for m, _ in measures]
        ax.bar([x + i * width for x in range(len(measures))], vals, width, label=skill, color=colour(skills, skill))
    ax.set_xticks([x + width * (len(present) - 1) / 2 for x in range(len(measures))])
    ax.set_xticklabels([label for _, label in measures])
    ax.set_ylabel("per minute of play")
    ax.set_title("Pickups and near misses per minute")
    ax.legend()
    ax.grid(axis="y", alpha=0.3)
    return png(fig)


def plot_steps(summary):
    rows = summary["difficultySteps"]
    fig, ax = plt.subplots(figsize=(8, 3.5))
    ax.bar([r["step"] for r in rows], [r["deathsPerMinute"] for r in rows], color="#8c564b")
    flat = {f["step"] for f in summary["findings"]["flatDifficultySteps"]}
    for r in rows:
        if r["step"] in flat:
            ax.annotate("=", (r["step"], r["deathsPerMinute"]), ha="center", va="bottom", color="#d62728")
    ax.set_xlabel("difficulty step (one every 30 s of run time)")
    ax.set_ylabel("deaths per minute played")
    ax.set_title("Deaths per minute at each difficulty step (every skill but perfect; = marks no rise)")
    ax.grid(axis="y", alpha=0.3)
    return png(fig)


def esc(v):
    return html.escape(str(v))


def table(head, rows):
    out = ["<table><thead><tr>" + "".join(f"<th>{esc(h)}</th>" for h in head) + "</tr></thead><tbody>"]
    for r in rows:
        out.append("<tr>" + "".join(f"<td>{esc(c)}</td>" for c in r) + "</tr>")
    out.append("</tbody></table>")
    return "".join(out)


def fmt_time(sec):
    if sec is None:
        return "—"
    return f"{int(sec // 60)}:{int(sec % 60):02d}"


def findings_html(summary, skills):
    f = summary["findings"]
    minutes = summary["settings"]["minutes"]
    parts = []
    if f["unfairPatterns"]:
        items = "".join(f"<li><b>{esc(u['pattern'])}</b>: killed the perfect pilot {u['deaths']} time(s) "
                        f"(met {u['met']} times in all)</li>" for u in f["unfairPatterns"])
        parts.append(f"<h3>Unfair: patterns that kill the perfect pilot</h3><ul class='bad'>{items}</ul>")
    elif "perfect" in skills:
        parts.append("<h3>Unfair: patterns that kill the perfect pilot</h3><p>None: the perfect pilot was never "
                     "killed.</p>")
    dead = f["deadWeightPatterns"]
    items = "".join(f"<li><b>{esc(d['pattern'])}</b> ({esc(d['difficulty'])}): met {d['met']} times, killed no "
                    f"one, {d['firstHits']} first hit(s)</li>" for d in dead)
    parts.append(f"<h3>Dead weight: patterns that never killed anyone</h3>"
                 f"<p>{len(dead)} of {len(summary['patterns'])} patterns.</p><ul>{items}</ul>")
    flat = f["flatDifficultySteps"]
    if flat:
        items = "".join(f"<li>step {s['step']}: {s['deathsPerMinute']} deaths per minute, after "
                        f"{s['previous']} at step {s['step'] - 1}</li>" for s in flat)
        parts.append(f"<h3>Difficulty steps with no rise in deaths</h3><ul>{items}</ul>")
    else:
        parts.append("<h3>Difficulty steps with no rise in deaths</h3><p>None: every step with a minute of play "
                     "raised the death rate by a tenth or more.</p>")
    rows = []
    for m in f["milestones"]:
        if m["score"] >= minutes * 60:
            continue  # at or past the run limit: no run can show it
        rows.append([m["milestone"], m["score"], m["weakestSkill"] or "none of the skills"])
    parts.append("<h3>Milestones: the weakest skill whose median run reaches each</h3>" +
                 table(["milestone", "score", "weakest skill"], rows))
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--summary", required=True)
    ap.add_argument("--runs", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    try:
        with open(a.summary, encoding="utf-8") as f:
            summary = json.load(f)
        runs = []
        with open(a.runs, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                if line.strip():
                    runs.append(json.loads(line))
    except (OSError, ValueError) as e:
        print(f"lab_report.py: {e}", file=sys.stderr)
        return 1
    skills = [s["name"] for s in summary["settings"]["skills"]]
    st = summary["settings"]
    tot = summary["totals"]

    plots = [
        ("survival", "Survival by skill", plot_survival(summary, skills)),
        ("deaths-pattern", "Deaths by pattern", plot_deaths_by_pattern(summary, skills)),
        ("deaths-kind", "Deaths by kind", plot_deaths_by_kind(summary, skills)),
        ("over-time", "Speed and difficulty over run time", plot_over_time(summary, skills)),
        ("steps", "Deaths per difficulty step", plot_steps(summary)),
        ("score", "Score distribution",
         plot_distribution(runs, skills, "score", "score (whole seconds survived)", "Distribution of scores")),
        ("length", "Run length distribution",
         plot_distribution(runs, skills, "timeAlive", "run length (minutes)", "Distribution of run lengths",
                           1 / 60)),
        ("currency", "Currency and ships", plot_currency(summary, skills)),
        ("rates", "Pickups and near misses", plot_rates(summary, skills)),
    ]

    skill_rows = []
    for s in st["skills"]:
        b = summary["bySkill"].get(s["name"])
        if not b:
            continue
        med = b["medianTimeAlive"]
        skill_rows.append([s["name"], s["reaction"], s["errorRate"], s["lookAhead"], b["runs"], b["deaths"],
                           fmt_time(med) if med is not None else f"over {fmt_time(b['medianTimeAliveAtLeast'])}",
                           fmt_time(b["meanTimeAlive"]), b["perMinute"]["currency"], b["currencyPerRun"]])
    afford_rows = []
    for s in st["skills"]:
        b = summary["bySkill"].get(s["name"])
        if not b:
            continue
        afford_rows.append([s["name"]] + [("never" if a["runs"] is None else f"{a['runs']} runs ({a['minutes']} min)")
                                          for a in b["runsToAfford"] if a["price"] > 0])
    ship_head = ["skill"] + [f"{s['name']} ({s['price']})" for s in summary["ships"] if s["price"] > 0]

    body = [f"<h1>Velquor balance lab</h1><p class='meta'>{tot['runs']} runs of at most {st['minutes']} min, "
            f"first seed {st['firstSeed']}, assets: {esc(st['assets'])}, profile: {esc(st['profile'])}, "
            f"{st['workers']} workers, {st['wallSeconds']} s. "
            f"{tot['deaths']} deaths, {tot['reachedTimeLimit']} runs reached the limit; hits: "
            f"{tot['hits']['critical']} first hits, {tot['hits']['shield']} absorbed by a shield.</p>"]
    if st.get("failedRuns"):
        body.append("<p class='bad'>Failed runs: " + esc("; ".join(st["failedRuns"])) + "</p>")
    body.append("<section><h2>Findings</h2>" + findings_html(summary, skills) + "</section>")
    body.append("<section><h2>Skills</h2>" + table(
        ["skill", "looks every (s)", "fumbles", "sees (units)", "runs", "deaths", "median run", "mean run",
         "currency/min", "currency/run"], skill_rows) + "</section>")
    for pid, title, data in plots:
        body.append(f"<section><h2>{esc(title)}</h2><img class='plot' id='plot-{pid}' alt='{esc(title)}' "
                    f"src='data:image/png;base64,{data}'></section>")
        if pid == "rates":
            rows = []
            for sk in skills:
                b = summary["bySkill"].get(sk)
                if not b:
                    continue
                for kind, c in sorted(b.get("combos", {}).items()):
                    rows.append([sk, kind, c["count"], round(c["count"] / max(b["playMinutes"], 1e-9), 2),
                                 c["medianLength"], c["longest"]])
            body.append("<section><h3>Combos and their lengths</h3>" +
                        table(["skill", "streak", "combos", "per minute", "median length", "longest"], rows) +
                        "</section>")
        if pid == "currency":
            body.append("<section><h3>Runs needed to afford each ship, from nothing</h3>" +
                        table(ship_head, afford_rows) + "</section>")
    page = ("<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'>"
            "<meta name='viewport' content='width=device-width, initial-scale=1'>"
            "<title>Velquor balance lab</title><style>"
            "body{font-family:sans-serif;margin:0 auto;max-width:1000px;padding:12px;color:#222}"
            "img.plot{max-width:100%;height:auto;display:block;margin:8px 0}"
            "table{border-collapse:collapse;font-size:14px;display:block;overflow-x:auto}"
            "td,th{border:1px solid #ccc;padding:3px 6px;text-align:left}th{background:#f0f0f0}"
            ".bad{color:#b00}.meta{color:#555}section{margin-bottom:18px}"
            "</style></head><body>" + "".join(body) + "</body></html>\n")
    out_dir = os.path.dirname(os.path.abspath(a.out))
    fd, tmp = tempfile.mkstemp(prefix=".report-", suffix=".tmp", dir=out_dir)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
