#!/usr/bin/env bash
# Installs what is missing, builds the desktop player, writes sample
# recordings of several formats with the fixture writer and starts the player
# with them in its recent-file list (File > recent files), so one click plays
# a recording. The stand-in device libraries beside the player serve the same
# recordings as live devices (devices.conf in the samples folder): add the
# embedded device 127.0.0.1, port 8101, user admin, password 123456, or the
# board device 127.0.0.2, in the device pane. The samples' settings live in a
# folder of their own; the user's own Mirovue settings are left alone.
#
#   scripts/run-mirovue.sh [SECONDS]
#
# SECONDS: close the player after that many seconds (default: run until
# closed).
# KORVEX_BUILD_DIR: the build folder to use (default: build-sample).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${KORVEX_BUILD_DIR:-$root/build-sample}")"

. "$root/scripts/release-build.sh"
need_display run-mirovue "the player" "xvfb-run -a scripts/run-mirovue.sh 10"
build_release "$root" "$build" korvex-fixtures mirovue

samples="$build/samples"
mkdir -p "$samples"
fixtures="$build/tools/fixtures/korvex-fixtures"
"$fixtures" v30 "$samples/h264-with-sound.v30" --size 704x576 --frames 500 --gop 25
"$fixtures" v30 "$samples/mpeg4.v30" --video mpeg4 --size 352x288 --frames 250 --gop 25
"$fixtures" v20 "$samples/camera.v20" --size 352x288 --frames 250 --gop 25
"$fixtures" rz "$samples/recorder.rz" --size 352x288 --frames 250 --gop 25

# The samples as live channels: one embedded device with four channels and one
# board with two. A pass takes as long as the recording plays (25 pictures a
# second); V20 and RZ heads are 8 bytes long.
cat > "$samples/devices.conf" <<'CONF'
# The sample recordings as live devices of the stand-in device libraries
# (tools/device_standins/README.md). Written by scripts/run-mirovue.sh.
[127.0.0.1]
type = embedded
port = 8101
user = admin
password = 123456
name = Sample recorder
channels = 4
name.1 = H.264 with sound
recording.1 = h264-with-sound.v30
duration.1 = 20
name.2 = MPEG-4
recording.2 = mpeg4.v30
duration.2 = 10
name.3 = V20 camera
recording.3 = camera.v20
head.3 = 8
duration.3 = 10
name.4 = RZ recorder
recording.4 = recorder.rz
head.4 = 8
duration.4 = 10

[127.0.0.2]
type = board
channels = 2
recording.1 = h264-with-sound.v30
duration.1 = 20
recording.2 = camera.v20
head.2 = 8
duration.2 = 10
CONF
export MIROVUE_DEVICES_CONFIG="$samples/devices.conf"

config="$build/sample-settings"
mkdir -p "$config/Mirovue"
# Written once: later runs keep what the user changed.
[ -f "$config/Mirovue/Mirovue.ini" ] || {
  echo "[Recent File List]"
  n=1
  for f in h264-with-sound.v30 mpeg4.v30 camera.v20 recorder.rz; do
    echo "file$n=$samples/$f"
    n=$((n + 1))
  done
} > "$config/Mirovue/Mirovue.ini"

run=("$build/mirovue/mirovue")
[ $# -ge 1 ] && run=(timeout --preserve-status "$1" "${run[@]}")
XDG_CONFIG_HOME="$config" exec "${run[@]}"
