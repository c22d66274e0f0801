#!/bin/sh
# Runs grid_playback_bench through the library and, on the same recordings
# and the same grid, with one mpv per cell (--vo=x11 --hwdec=no, drawing into
# the cell's window), and prints the library's figures over mpv's, round by
# round and then each ratio's median with its range over the rounds. For a
# developer's machine: CI never runs it.
#
#   bench/grid_versus_mpv.sh BUILD_DIR [SECONDS] [CASES] [CPUS] [ROUNDS]
#
# BUILD_DIR is a Release build with -DKORVEX_BENCH=ON; SECONDS (default 10)
# are counted from the moment every cell shows pictures, on either side;
# CASES (default "1:704x576 16:704x576 64:704x576 16:1920x1080") are
# cells:size pairs, one cell being one player in one window beside one mpv;
# CPUS (default 0-3, a taskset list) are the processors the X server and
# both sides' players are pinned to (the bench itself, which only counts,
# is not); ROUNDS (default 3) how often each case is measured on both sides.
#
# What keeps the comparison fair:
# - Both sides draw into an X server of the script's own, 1920x1080, at a
#   display number below 10: mpv takes such a server for a local one and
#   draws through shared memory, as the library does (at :99 and above, where
#   xvfb-run puts its servers, mpv sends every picture through the socket).
# - The recordings carry on-screen texts (the time and the camera's name),
#   which the library draws into every picture; mpv draws the camera's name
#   and its play time on its OSD.
# - Where a side cannot keep up, each shows what it can of what it decodes:
#   the column CPU/decoded sets the players' processor time against the
#   pictures each side decoded (mpv's counted by how far it came in the
#   stream, asked over its JSON socket).
# - Counting starts once every cell shows pictures, so slow start-ups cost no
#   pictures; the cells are the same windows for both, and both are measured
#   over the same length of steady time (the bench holds its clock to the
#   seconds asked; a row whose sides' seconds differ by more than a tenth
#   says so).
# - The side that runs first changes from round to round, so neither always
#   finds the machine as the other left it (its files cached, its processors
#   cool or warm); the load average before each side is printed with it. A side that has not
#   shown in every cell within the bench's bound (minutes), or one of whose
#   players ended before the measuring did, is not counted: the case's row
#   says "not counted" and the bench's reasons follow it.
#
# mpv: when it is missing, the script installs Debian's package with
#   apt-get install -y --no-install-recommends mpv
# (as root, or through sudo), and says so before it does. MPV names another
# program to run in its place (with mpv's arguments), e.g. a stand-in that
# tries the script out on a machine without mpv.
set -eu

build=${1:?usage: grid_versus_mpv.sh BUILD_DIR [SECONDS] [CASES] [CPUS]}
seconds=${2:-10}
cases=${3:-"1:704x576 16:704x576 64:704x576 16:1920x1080"}
cpus=${4:-0-3}
rounds=${5:-3}
bench=$build/bench/grid_playback_bench
folder=${TMPDIR:-/tmp}/korvex_grid_versus_mpv
[ -x "$bench" ] || { echo "no $bench: build it with -DKORVEX_BENCH=ON" >&2; exit 2; }

mpv=${MPV:-mpv}
if ! command -v "$mpv" >/dev/null 2>&1; then
  echo "mpv is missing: installing it with apt-get install -y --no-install-recommends mpv" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends mpv >&2
  else sudo apt-get install -y --no-install-recommends mpv >&2; fi
fi

# The X server: the first free display number below 10.
display=
for number in 1 2 3 4 5 6 7 8 9; do
  if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then display=$number; break; fi
done
[ -n "$display" ] || { echo "no free X display number below 10" >&2; exit 2; }
taskset -c "$cpus" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
trap 'kill "$xserver" 2>/dev/null || true' EXIT INT TERM
for wait in 1 2 3 4 5 6 7 8 9 10; do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.5
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb :$display did not start" >&2; exit 2; }
export DISPLAY=":$display"

# No word of the command may hold a space: the bench splits it at spaces.
mpv_command=$mpv' --no-config --really-quiet --vo=x11 --hwdec=no --no-audio --no-osc --osd-level=1
 --osd-msg1={camera}_${playback-time} --input-default-bindings=no --demuxer-lavf-format=h264
 --demuxer-lavf-o=framerate=25 --input-ipc-server={ipc} --wid={wid} {stream}'

# value KEY LINE: the number after KEY= in the bench's last line
value() { printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }

run() {  # run CELLS SIZE [--command ...]: the bench's output
  cells=$1 size=$2
  shift 2
  "$bench" --cells "$cells" --size "$size" --seconds "$seconds" --folder "$folder" --cpus "$cpus" \
    --xserver-pid "$xserver" "$@" 2>/dev/null || true
}
last() { printf '%s\n' "$1" | tail -n 1; }
# notes SIDE OUTPUT: the bench's reasons not to count the side, one a line
notes() { printf '%s\n' "$2" | sed -n "s/^not counted: /  $1 not counted: /p"; }
load() { cut -d' ' -f1 /proc/loadavg; }
# spread VALUES...: "median [min..max]" of the numbers given ("-" skipped)
spread() {
  printf '%s\n' "$@" | grep -v -e '^-$' -e '^$' | sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) { print "-"; exit }
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.2f [%.2f..%.2f]", m, v[1], v[NR] }'
}

printf 'pinned to processors %s, X server :%s, %s rounds\n' "$cpus" "$display" "$rounds"
for entry in $cases; do
  cells=${entry%%:*}
  size=${entry#*:}
  printf '%-16s %5s %6s %22s %12s %12s %14s %20s %10s %10s %11s\n' case round first "shown/due ours mpv" \
    "CPU ours/mpv" "+X ours/mpv" "CPU/decoded" "gaps 40±10ms ours mpv" "RSS o/m" "PSS o/m" "load o/m"
  cpu_ratios='' total_ratios='' decoded_ratios=''
  round=1
  while [ "$round" -le "$rounds" ]; do
    # Odd rounds start with the library, even rounds with mpv.
    if [ $((round % 2)) -eq 1 ]; then
      first=ours
      ours_load=$(load); ours_output=$(run "$cells" "$size")
      theirs_load=$(load); theirs_output=$(run "$cells" "$size" --command "$(printf '%s' "$mpv_command" | tr '\n' ' ')")
    else
      first=mpv
      theirs_load=$(load); theirs_output=$(run "$cells" "$size" --command "$(printf '%s' "$mpv_command" | tr '\n' ' ')")
      ours_load=$(load); ours_output=$(run "$cells" "$size")
    fi
    round=$((round + 1))
    ours=$(last "$ours_output"); theirs=$(last "$theirs_output")
    # A side whose figures mean nothing (or that printed none) is not counted.
    if [ "$(value counted "$ours")" != 1 ] || [ "$(value counted "$theirs")" != 1 ]; then
      printf '%-16s %5s %6s not counted\n' "$cells x $size" $((round - 1)) "$first"
      notes ours "$ours_output"; notes mpv "$theirs_output"
      printf '  ours: %s\n  mpv:  %s\n' "$ours" "$theirs"
      continue
    fi
    cpu_ours=$(value cpu_ms_per_picture "$ours"); cpu_theirs=$(value cpu_ms_per_picture "$theirs")
    total_ours=$(sum "$cpu_ours" "$(value xserver_ms_per_picture "$ours")")
    total_theirs=$(sum "$cpu_theirs" "$(value xserver_ms_per_picture "$theirs")")
    cpu_ratio=$(ratio "$cpu_ours" "$cpu_theirs"); total_ratio=$(ratio "$total_ours" "$total_theirs")
    decoded_ratio=$(ratio "$(value cpu_ms_per_decoded "$ours")" "$(value cpu_ms_per_decoded "$theirs")")
    cpu_ratios="$cpu_ratios $cpu_ratio"; total_ratios="$total_ratios $total_ratio"
    decoded_ratios="$decoded_ratios $decoded_ratio"
    printf '%-16s %5s %6s %10s %10s %12s %12s %14s %10s %9s %10s %10s %5s/%s\n' "$cells x $size" $((round - 1)) \
      "$first" "$(value shown "$ours")/$(value due "$ours")" "$(value shown "$theirs")/$(value due "$theirs")" \
      "$cpu_ratio" "$total_ratio" "$decoded_ratio" \
      "$(value gaps_within_10ms "$ours")" "$(value gaps_within_10ms "$theirs")" \
      "$(ratio "$(value peak_mib "$ours")" "$(value peak_mib "$theirs")")" \
      "$(ratio "$(value peak_pss_mib "$ours")" "$(value peak_pss_mib "$theirs")")" "$ours_load" "$theirs_load"
    awk -v a="$(value seconds "$ours")" -v b="$(value seconds "$theirs")" \
      'BEGIN { if (a > 1.1 * b || b > 1.1 * a) printf "  measured over different times: ours %s s, mpv %s s\n", a, b }'
    printf '  ours: %s\n  mpv:  %s\n' "$ours" "$theirs"
  done
  # shellcheck disable=SC2086 # the lists are split into their numbers
  printf '%-16s median [range]: CPU ours/mpv %s, +X %s, CPU/decoded %s\n' "$cells x $size" \
    "$(spread $cpu_ratios)" "$(spread $total_ratios)" "$(spread $decoded_ratios)"
done
