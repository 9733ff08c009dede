#!/usr/bin/env bash
# The drawn frame in a window, as a player's machine without a GPU draws it: the game under Xvfb
# (Mesa's software GL), CPU of all the process's threads per frame and frames per second.
#
#   bench/render/window_frame.sh VELQUOR [WIDTHxHEIGHT ...]      (default 540x960 1280x720)
#   VQ_BENCH_SCENE=menu|run   what is on screen (default: both)
#   VQ_BENCH_ARGS="--msaa 0"  more options for the game
#   VQ_BENCH_BASE=VELQUOR2    a second build measured side by side (each case alternates between
#                             the two), with the ratio of their CPU per frame
#
# Each case runs the game twice, for A and for B frames; the difference of the two runs' CPU time
# (user + system, every thread) and wall time over B - A frames is the cost of a drawn frame with
# the start-up taken out. A build that knows --unpaced runs without its frame pacer, so the frames
# per second are what the machine gives; an older one holds 120 at most and never waits below it.
set -uo pipefail
app="$1"
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(540x960 1280x720)
scenes=${VQ_BENCH_SCENE:-"menu run"}
base=${VQ_BENCH_BASE:-}
a=${VQ_BENCH_FRAMES_A:-60}
b=${VQ_BENCH_FRAMES_B:-260}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/menu.qa" <<'QA'
wait 1.5
click DailyRewardCloseButton
wait 100000
QA
cat >"$work/run.qa" <<'QA'
wait 1.5
click DailyRewardCloseButton
click PlayButton
click SkipButton
wait 100000
QA
unpaced() { "$1" --help 2>/dev/null | grep -q -- --unpaced && echo --unpaced; }
measure() {  # app size scene frames -> "cpu_seconds wall_seconds"
  local w=${2%x*} h=${2#*x}
  rm -rf "$work/data"
  local t0 t1
  t0=$(date +%s.%N)
  xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -f "%U %S" -o "$work/time" "$1" --width "$w" --height "$h" --data-dir "$work/data" \
    --seed 1 --script "$work/$3.qa" --output-dir "$work" --frames "$4" $(unpaced "$1") ${VQ_BENCH_ARGS:-} >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$(awk '{print $1 + $2}' "$work/time") $(echo "$t1 - $t0" | bc -l)"
}
frame() {  # app size scene -> "cpu_ms fps"
  local ca wa cb wb
  read -r ca wa < <(measure "$1" "$2" "$3" "$a")
  read -r cb wb < <(measure "$1" "$2" "$3" "$b")
  awk -v ca="$ca" -v cb="$cb" -v wa="$wa" -v wb="$wb" -v n=$((b - a)) 'BEGIN { printf "%.1f %.1f", (cb - ca) * 1000 / n, n / (wb - wa) }'
}
if [ -z "$base" ]; then
  printf '%-10s %-5s %14s %8s\n' size scene "cpu ms/frame" fps
else
  printf '%-10s %-5s %14s %8s %14s %8s %7s\n' size scene "cpu ms/frame" fps "base cpu ms" "base fps" ratio
fi
for size in "${sizes[@]}"; do
  for scene in $scenes; do
    read -r c f < <(frame "$app" "$size" "$scene")
    if [ -z "$base" ]; then
      printf '%-10s %-5s %14s %8s\n' "$size" "$scene" "$c" "$f"
    else
      read -r bc bf < <(frame "$base" "$size" "$scene")
      awk -v s="$size" -v sc="$scene" -v c="$c" -v f="$f" -v bc="$bc" -v bf="$bf" \
        'BEGIN { printf "%-10s %-5s %14.1f %8.1f %14.1f %8.1f %7.2f\n", s, sc, c, f, bc, bf, c / bc }'
    fi
  done
done
