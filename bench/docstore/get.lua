-- wrk: GET of single documents (the game's name fetch), over DOCS documents written by patch.lua.
local counter = 0
local docs = tonumber(os.getenv("DOCS") or "10000")
local project = os.getenv("PROJECT") or "velquor"
local threadId = 0
function setup(thread)
  threadId = threadId + 1
  thread:set("tid", threadId)
end
function init(args) counter = tid * 7919 end
function request()
  counter = counter + 1
  return wrk.format("GET", string.format("/v1/projects/%s/databases/(default)/documents/leaderboardData/bench%07d",
    project, counter % docs))
end
function done(summary, latency, requests)
  io.write(string.format("RESULT requests=%d duration_s=%.3f rps=%.1f p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f errors_status=%d errors_connect=%d errors_read=%d errors_write=%d errors_timeout=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status, summary.errors.connect, summary.errors.read, summary.errors.write, summary.errors.timeout))
end
