#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh app
scripts/build.sh -DKO_BUILD_TESTS=OFF -DKO_BUILD_BENCH=OFF -DKO_BUILD_DESKTOP=ON
exec build/desktop/kestro-calculus "$@"
