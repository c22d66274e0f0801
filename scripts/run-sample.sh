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

. "$root/scripts/release-build.sh"
need_display run-sample "the recording" "xvfb-run -a scripts/run-sample.sh 5 shot.bmp"
build_release "$root" "$build" korvex-fixtures play_sample

sample="$build/sample/sample.v30"
mkdir -p "$(dirname "$sample")"
"$build/tools/fixtures/korvex-fixtures" v30 "$sample" --size 352x288 --frames 250 --gop 25

exec "$build/examples/play_sample" "$sample" "$@"
