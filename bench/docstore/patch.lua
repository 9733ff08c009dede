-- wrk: durable PATCH load. Each request writes one board entry, in the exact body form the game sends,
-- to one of `DOCS` documents (default 10,000) spread over the connections.
local counter = 0
local docs = tonumber(os.getenv("DOCS") or "10000")
local project = os.getenv("PROJECT") or "velquor"
local token = os.getenv("TOKEN")  -- the harness signs in and claims the devices bench%07d first
local threadId = 0
local threads = {}

function setup(thread)
  threadId = threadId + 1
  thread:set("tid", threadId)
  table.insert(threads, thread)
end

function init(args)
  counter = tid * 7919
end

function request()
  counter = counter + 1
  local uid = string.format("bench%07d", counter % docs)
  local body = string.format(
    '{"fields":{"collectibleCount":{"integerValue":%d},"highScore":{"integerValue":%d},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}}',
    counter, counter * 3)
  return wrk.format("PATCH", "/v1/projects/" .. project .. "/databases/(default)/documents/leaderboardData/" .. uid,
    {["Content-Type"] = "application/json", ["Authorization"] = token and ("Bearer " .. token) or nil}, body)
end

function done(summary, latency, requests)
  io.write(string.format("RESULT requests=%d duration_s=%.3f rps=%.1f p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f errors_status=%d errors_connect=%d errors_read=%d errors_write=%d errors_timeout=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status, summary.errors.connect, summary.errors.read, summary.errors.write, summary.errors.timeout))
end
