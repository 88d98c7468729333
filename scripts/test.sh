#!/usr/bin/env bash
# Checks that the game folders reach the engine only through its services; builds the game and
# its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; then builds
# them again as a release build and runs every test once more, so that a fault the sanitizers
# hide (they delay the reuse of freed memory, for one) is seen too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/check_includes.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$(nproc)"
ctest --preset debug -j"$(nproc)"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
ctest --preset release -j"$(nproc)"
