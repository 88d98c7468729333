#!/usr/bin/env bash
# Builds the game (release) and opens it in a window. Extra arguments go to plankshop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh play
cmake --preset release -DPLANKSHOP_TESTS=OFF -DPLANKSHOP_BENCH=OFF >/dev/null
cmake --build --preset release -j"$(nproc)" --target plankshop
exec build/release/plankshop "$@"
