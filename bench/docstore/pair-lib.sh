# Shared by pair.sh and readpair.sh (sourced): two velquor-docstore builds run back to back on fresh
# databases, each signed in as the game is and holding the 10,000 board entries the loads touch.
# The caller sets `usage` before sourcing; A, B, FILL and PAIRS come from its arguments.
a=${1:?$usage}
b=${2:?$usage}
fill=${3:?$usage}
pairs=${4:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
duration=${DURATION:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
work=$(mktemp -d -t docstore-pair-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
field() { sed -nE "s/.*$1=([0-9.]+).*/\1/p"; }
# Requests of one wrk RESULT line that were not served (non-2xx answers and socket errors).
errors() {
  local n=0 k
  for k in errors_status errors_connect errors_read errors_write errors_timeout; do n=$((n + $(echo "$1" | field "$k"))); done
  echo "$n"
}
failures=0

# Starts EXE on a fresh database NAME and claims the board's devices; sets `pid`, `port`, `token`.
start_server() {
  local exe=$1 name=$2 out
  rm -f "$work/$name".db*
  "$exe" --port 0 --rate-limit 0 --data "$work/$name.db" --log "$work/$name.log" > "$work/$name.out" &
  pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -nE 's/.*:([0-9]+)$/\1/p' "$work/$name.out")
  [ -n "$port" ] || { echo "$exe did not start" >&2; exit 1; }
  out=$("$fill" "$port" velquor leaderboardData 10000 32 --prefix bench --claim-only)
  token=$(echo "$out" | sed -n 's/^TOKEN //p')
}

stop_server() { kill -TERM "$pid"; wait "$pid" || true; pid=""; }
