# Shared by the run scripts (sourced, not run): the display check and the
# release build of the targets a script needs.

# need_display NAME WHAT EXAMPLE: stops the script (status 3) without a display.
need_display() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "$1: no display (DISPLAY is not set), so $2 cannot be shown in a window." >&2
    echo "$1: run this on a desktop, or without one: $3" >&2
    echo "$1: (scripts/install-deps.sh installs xvfb-run)" >&2
    exit 3
  fi
}

# build_release ROOT BUILD TARGET...: installs what is missing and builds the
# targets optimised, without tests and benchmarks.
build_release() {
  local root="$1" build="$2"
  shift 2
  "$root/scripts/install-deps.sh" build mirovue
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_TESTS=OFF -DKORVEX_BENCH=OFF
  fi
  cmake --build "$build" --target "$@"
}
