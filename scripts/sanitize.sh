#!/usr/bin/env bash
# Builds the engine, the Calculus model, the desktop libraries and all their
# tests with AddressSanitizer and UndefinedBehaviorSanitizer in ./build-asan,
# then runs every test and golden file there. For developers: it takes
# several times as long as scripts/test.sh, which CI runs instead.
#   [JOBS=n] scripts/sanitize.sh [ctest arguments, e.g. -R golden]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="$flags" \
  -DCMAKE_C_FLAGS_SANITIZE="$flags" -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
  -DKO_BUILD_TESTS=ON -DKO_BUILD_BENCH=OFF -DKO_BUILD_DESKTOP=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leaks are not checked: the per-thread caches live until the process ends.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j"$jobs" "$@"
