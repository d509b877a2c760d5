#!/usr/bin/env bash
# Checks the include directions, installs what is missing, builds
# everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check_layers.sh
scripts/deps.sh test
scripts/build.sh -DKO_BUILD_TESTS=ON -DKO_BUILD_BENCH=ON -DKO_BUILD_DESKTOP=ON
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j"$jobs"
