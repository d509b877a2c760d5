#!/usr/bin/env bash
# Builds the libFuzzer target over the JSON solve entry with the Calculus
# model (clang with AddressSanitizer and UndefinedBehaviorSanitizer) in
# ./build-fuzz and runs it, seeded with the golden requests. For developers:
# findings are written as crash-*, timeout-* or oom-* files in build-fuzz.
#   [JOBS=n] scripts/fuzz.sh [libFuzzer options, e.g. -max_total_time=600 -jobs=4]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cxx=$(command -v clang++ || command -v clang++-14 || true)
cc=$(command -v clang || command -v clang-14 || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz.sh: clang is not installed (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_CXX_FLAGS_FUZZ="$flags" -DCMAKE_C_FLAGS_FUZZ="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS_FUZZ="-fsanitize=address,undefined" \
  -DKO_BUILD_FUZZ=ON -DKO_BUILD_TESTS=OFF -DKO_BUILD_BENCH=OFF -DKO_BUILD_DESKTOP=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target solve_json_fuzz

# Seeds: every golden request of the Calculus model, one per file; the
# dictionary: the capability keys and input names of its pack.
corpus=build-fuzz/corpus
mkdir -p "$corpus"
i=0
for f in calculus/tests/golden/*.requests.jsonl; do
  while IFS= read -r line; do
    i=$((i + 1))
    printf '%s' "$line" >"$corpus/seed-$i.json"
  done <"$f"
done
grep -o '"\(key\|symbol\)": "[A-Za-z0-9_]*"' calculus/data/calculus_pack.json | sed 's/.*: //' | sort -u |
  awk '{ printf "w%d=%s\n", NR, $0 }' >build-fuzz/solve.dict

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-fuzz
exec calculus/solve_json_fuzz -dict=solve.dict -max_len=2048 -timeout=10 -rss_limit_mb=4096 corpus "$@"
