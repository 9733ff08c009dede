#!/usr/bin/env bash
# The drawn frame in a window, as a player's machine without a GPU draws it: the game under Xvfb
# (Mesa's software GL), CPU of all the process's threads per frame and frames per second.
#
#   bench/render/window_frame.sh VELQUOR [WIDTHxHEIGHT ...]      (default 540x960 1280x720)
#   VQ_BENCH_SCENE=menu|run   what is on screen (default: both)
#   VQ_BENCH_ARGS="--msaa 0"  more options for the game
#
# Each case runs the game twice, for A and for B frames; the difference of the two runs' CPU time
# (user + system, every thread) and wall time over B - A frames is the cost of a drawn frame with
# the start-up taken out. The pacer holds 120 frames per second at most; below that it never waits.
set -uo pipefail
app="$1"
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(540x960 1280x720)
scenes=${VQ_BENCH_SCENE:-"menu run"}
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
measure() {  # size scene frames -> "cpu_seconds wall_seconds"
  local w=${1%x*} h=${1#*x}
  rm -rf "$work/data"
  local t0 t1
  t0=$(date +%s.%N)
  xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -f "%U %S" -o "$work/time" "$app" --width "$w" --height "$h" --data-dir "$work/data" \
    --seed 1 --script "$work/$2.qa" --output-dir "$work" --frames "$3" ${VQ_BENCH_ARGS:-} >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$(awk '{print $1 + $2}' "$work/time") $(echo "$t1 - $t0" | bc -l)"
}
printf '%-10s %-5s %14s %8s\n' size scene "cpu ms/frame" fps
for size in "${sizes[@]}"; do
  for scene in $scenes; do
    read -r ca wa < <(measure "$size" "$scene" "$a")
    read -r cb wb < <(measure "$size" "$scene" "$b")
    awk -v ca="$ca" -v cb="$cb" -v wa="$wa" -v wb="$wb" -v n=$((b - a)) -v s="$size" -v sc="$scene" \
      'BEGIN { printf "%-10s %-5s %14.1f %8.1f\n", s, sc, (cb - ca) * 1000 / n, n / (wb - wa) }'
  done
done
