#!/bin/sh
# Runs grid_playback_bench through the library and, on the same recordings
# and the same grid, with one mpv per cell (--vo=x11 --hwdec=no, drawing into
# the cell's window), each on an Xvfb screen of its own, and prints the
# library's figures over mpv's. For a developer's machine: CI never runs it.
#
#   bench/grid_versus_mpv.sh BUILD_DIR [SECONDS] [CASES]
#
# BUILD_DIR is a Release build with -DKORVEX_BENCH=ON; SECONDS (default 10)
# are measured after a warm-up; CASES (default "1:704x576 4:704x576
# 16:704x576 1:1920x1080 4:1920x1080 16:1920x1080") are cells:size pairs.
#
# mpv: when it is missing, the script installs Debian's package with
#   apt-get install -y --no-install-recommends mpv
# (as root, or through sudo), and says so before it does.
set -eu

build=${1:?usage: grid_versus_mpv.sh BUILD_DIR [SECONDS] [CASES]}
seconds=${2:-10}
cases=${3:-"1:704x576 4:704x576 16:704x576 1:1920x1080 4:1920x1080 16:1920x1080"}
bench=$build/bench/grid_playback_bench
folder=${TMPDIR:-/tmp}/korvex_grid_versus_mpv
[ -x "$bench" ] || { echo "no $bench: build it with -DKORVEX_BENCH=ON" >&2; exit 2; }

if ! command -v mpv >/dev/null 2>&1; then
  echo "mpv is missing: installing it with apt-get install -y --no-install-recommends mpv" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends mpv >&2
  else sudo apt-get install -y --no-install-recommends mpv >&2; fi
fi

mpv_command="mpv --no-config --really-quiet --vo=x11 --hwdec=no --no-audio --no-osc --osd-level=0
 --input-default-bindings=no --demuxer-lavf-format=h264 --demuxer-lavf-o=framerate=25 --wid={wid} {stream}"

# value KEY LINE: the number after KEY= in the bench's last line
value() { printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

run() {  # run CELLS SIZE [--command ...]: the bench's last line
  cells=$1 size=$2
  shift 2
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" --cells "$cells" --size "$size" --seconds "$seconds" \
    --folder "$folder" "$@" 2>/dev/null | tail -n 1
}

printf '%-14s %22s %22s %14s %16s %12s\n' case "shown/due ours mpv" "CPU/picture ours/mpv" "+X ours/mpv" \
  "gaps±10ms ours mpv" "memory ours/mpv"
for entry in $cases; do
  cells=${entry%%:*}
  size=${entry#*:}
  ours=$(run "$cells" "$size")
  theirs=$(run "$cells" "$size" --command "$(printf '%s' "$mpv_command" | tr '\n' ' ')")
  shown_ours=$(value shown "$ours"); shown_theirs=$(value shown "$theirs"); due=$(value due "$ours")
  cpu_ours=$(value cpu_ms_per_picture "$ours"); cpu_theirs=$(value cpu_ms_per_picture "$theirs")
  x_ours=$(value xserver_ms_per_picture "$ours"); x_theirs=$(value xserver_ms_per_picture "$theirs")
  total_ours=$(awk -v a="$cpu_ours" -v b="$x_ours" 'BEGIN { print a + b }')
  total_theirs=$(awk -v a="$cpu_theirs" -v b="$x_theirs" 'BEGIN { print a + b }')
  printf '%-14s %10s %10s %22s %14s %8s %7s %12s\n' "$cells x $size" "$shown_ours/$due" "$shown_theirs/$due" \
    "$(ratio "$cpu_ours" "$cpu_theirs")" "$(ratio "$total_ours" "$total_theirs")" \
    "$(value gaps_within_10ms "$ours")" "$(value gaps_within_10ms "$theirs")" \
    "$(ratio "$(value peak_mib "$ours")" "$(value peak_mib "$theirs")")"
  printf '  ours: %s\n  mpv:  %s\n' "$ours" "$theirs"
done
