#!/usr/bin/env bash
# Installs the Debian packages that Plankshop builds and runs on, when they are missing.
# Usage: scripts/deps.sh play|test|fuzz
# As root it runs apt-get itself; otherwise it prints the one line to run and stops.
set -euo pipefail
want=(cmake g++ make pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core libgl-dev
      libgl1-mesa-dri libsqlite3-dev nlohmann-json3-dev librecast-dev libcurl4-openssl-dev
      libgtest-dev libgmock-dev libbenchmark-dev)
case "${1:-play}" in
  test) want+=(xvfb xauth) ;;
  fuzz) want+=(clang-14 libclang-rt-14-dev llvm-14 sqlite3) ;;  # libFuzzer, its symbolizer, seed stores
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Plankshop needs these Debian packages; run as root:"
  echo "  apt-get update && apt-get install -y ${missing[*]}"
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
