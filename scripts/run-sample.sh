#!/usr/bin/env bash
# Installs what is missing, builds the library and its usage sample, writes a
# sample recording (H.264 with G.711 sound and on-screen texts) with the
# fixture writer and plays it in a window.
#
#   scripts/run-sample.sh [SECONDS [SNAPSHOT.bmp]]
#
# SECONDS: stop after that many seconds (default: play to the end);
# SNAPSHOT.bmp: write the picture shown when playing stops.
# KORVEX_BUILD_DIR: the build folder to use (default: build-sample).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVEX_BUILD_DIR:-$root/build-sample}"

if [ -z "${DISPLAY:-}" ]; then
  echo "run-sample: no display (DISPLAY is not set), so the recording cannot be shown in a window." >&2
  echo "run-sample: run this on a desktop, or without one: xvfb-run -a scripts/run-sample.sh 5 shot.bmp" >&2
  echo "run-sample: (scripts/install-deps.sh installs xvfb-run)" >&2
  exit 3
fi
"$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_TESTS=OFF -DKORVEX_BENCH=OFF
fi
cmake --build "$build" --target korvex-fixtures play_sample

sample="$build/sample/sample.v30"
mkdir -p "$(dirname "$sample")"
"$build/tools/fixtures/korvex-fixtures" v30 "$sample" --size 352x288 --frames 250 --gop 25

exec "$build/examples/play_sample" "$sample" "$@"
