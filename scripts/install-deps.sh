#!/usr/bin/env bash
# Installs the Debian packages of the named sets (scripts/packages/SET.txt):
#   build    the engine's build and its tests
#   mirovue  the desktop player
#   bench    the benchmarks, fuzzing with libFuzzer and tools for looking by hand
# With no set named, all of them. Does nothing when they are all present.
set -euo pipefail
cd "$(dirname "$0")/packages"
sets=("$@")
[ ${#sets[@]} -eq 0 ] && sets=(build mirovue bench)
packages=()
for set in "${sets[@]}"; do
  [ -f "$set.txt" ] || { echo "install-deps: no package set '$set' (build, mirovue, bench)" >&2; exit 2; }
  mapfile -t -O "${#packages[@]}" packages < <(grep -v '^\s*\(#\|$\)' "$set.txt")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
