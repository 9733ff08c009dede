-- wrk: writes exactly QUOTA new documents per wrk thread (ids unique across threads) into COLLECTION,
-- then stops the thread. Used to build a collection of a known size.
local quota = tonumber(os.getenv("QUOTA") or "25000")
local collection = os.getenv("COLLECTION") or "weeklyLeaderboard/2025-W24/collectibles"
local project = os.getenv("PROJECT") or "velquor"
local threadId = 0

function setup(thread)
  threadId = threadId + 1
  thread:set("tid", threadId)
end

local sent = 0
local answered = 0

function request()
  sent = sent + 1
  if sent > quota then
    return wrk.format("GET", "/healthz")
  end
  local uid = string.format("u%02d%07d", tid, sent)
  local body = string.format(
    '{"fields":{"collectibleCount":{"integerValue":%d},"highScore":{"integerValue":%d},"timestamp":{"stringValue":"2025-06-15 10:20:30"}}}',
    sent % 997, sent % 5003)
  return wrk.format("PATCH", "/v1/projects/" .. project .. "/databases/(default)/documents/" .. collection .. "/" .. uid,
    {["Content-Type"] = "application/json"}, body)
end

function response(status, headers, body)
  answered = answered + 1
  if answered >= quota then wrk.thread:stop() end
end
