#!/usr/bin/env bash
# Builds one libFuzzer target (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) in ./build-fuzz and runs it in
# build-fuzz/TARGET, seeded from the repository. For developers: that folder
# holds the corpus, the dictionary, the job logs and the findings, written as
# crash-*, timeout-* or oom-* files; targets can run side by side.
#   [JOBS=n] scripts/fuzz.sh [TARGET] [libFuzzer options, e.g. -max_total_time=600 -jobs=4]
# A long run goes on past slow inputs with -fork=N -ignore_timeouts=1.
# TARGET (default solve):
#   solve    bytes as a JSON solve request to the Calculus model, seeded with
#            the golden requests
#   ask      bytes as a question in words to the Calculus model, seeded with
#            the documented and golden questions
#   figures  bytes as a figures request to the Calculus model or the figure
#            fixture, seeded with the golden figure and solve requests
set -euo pipefail
cd "$(dirname "$0")/.."
target=solve
case "${1:-}" in
  solve | ask | figures) target=$1; shift ;;
  -* | "") ;;
  *) echo "fuzz.sh: unknown target $1 (solve, ask or figures)" >&2; exit 2 ;;
esac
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

# Writes each line of the given files into its own seed file in $work/corpus.
seed_lines() {
  local i=0 line
  for f in "$@"; do
    while IFS= read -r line || [ -n "$line" ]; do
      i=$((i + 1))
      printf '%s' "$line" >"$work/corpus/seed-$i"
    done <"$f"
  done
}

# The members of the form "NAME": "value" in the given files, as a libFuzzer
# dictionary.
dictionary_of() {
  local name=$1
  shift
  grep -oh "\"$name\": \"[A-Za-z0-9_]*\"" "$@" | sed 's/.*: //' | sort -u
}

work=build-fuzz/$target
mkdir -p "$work/corpus"
case $target in
  solve)
    binary=solve_json_fuzz max_len=2048 timeout=10
    seed_lines calculus/tests/golden/*.requests.jsonl
    { dictionary_of key calculus/data/calculus_pack.json; dictionary_of symbol calculus/data/calculus_pack.json; } |
      sort -u >"$work/words"
    ;;
  ask)
    binary=ask_question_fuzz max_len=512 timeout=10
    # The documented questions: each capability's "questions" and the
    # questions of its forms, one per line.
    grep -o '"\(q\|questions\)": \(\[[^]]*\]\|"\([^"\\]\|\\.\)*"\)' calculus/data/calculus_pack.json |
      grep -o '"\([^"\\]\|\\.\)*"' | grep -v '^"\(q\|questions\)"$' | sed 's/^"//; s/"$//' | sort -u >"$work/questions.txt"
    seed_lines "$work/questions.txt" calculus/tests/ask_golden/*.questions.txt
    grep -o '"keywords": \[[^]]*\]' calculus/data/calculus_pack.json | grep -o '"[^"]*"' | grep -v '"keywords"' |
      sort -u >"$work/words"
    ;;
  figures)
    # One input is a solve and then up to four figures of many sample solves;
    # a golden request such as the 12th derivative of tan(tan(tan(tan(x))))
    # takes half a minute under the sanitizers.
    binary=figures_json_fuzz max_len=2048 timeout=90
    seed_lines calculus/tests/figure_golden/*.requests.jsonl calculus/tests/golden/*.requests.jsonl
    sources=(calculus/data/calculus_pack.json calculus/tests/tools/figure_fixture.cpp)
    { dictionary_of key "${sources[@]}"; dictionary_of symbol "${sources[@]}"; } | sort -u >"$work/words"
    ;;
esac
cmake --build build-fuzz -j"$jobs" --target "$binary"
# Plain printable words only: libFuzzer reads its own escapes, not JSON's.
grep -v '\\' "$work/words" | grep '^"[ -~]*"$' | awk '{ printf "w%d=%s\n", NR, $0 }' >"$work/dict"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$work"
exec "../calculus/$binary" -dict=dict -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 corpus "$@"
