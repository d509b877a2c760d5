#!/usr/bin/env bash
# Parses every C++ translation unit of the named targets with clang
# (-fsyntax-only), with the flags the g++ build compiles it with, so a
# construct g++ takes and clang 14 rejects (a structured binding captured
# by a lambda, ...) fails the tests instead of scripts/fuzz.sh. Exits 77
# (skipped) when clang is not installed.
#   [KO_CLANG_CHECK_JOBS=n] scripts/clang_check.sh BUILD_DIR TARGET...
# BUILD_DIR holds compile_commands.json. The pass is cheap: no code is
# generated, the standard headers are read once into a precompiled header,
# and make parses again only the units whose source, headers or flags
# changed since the last pass (stamps, flags and clang's dependency lists
# in BUILD_DIR/clang-check).
set -euo pipefail
shopt -s extglob
build=$(cd "$1" && pwd)
shift
clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "clang syntax check skipped: clang++ is not installed (scripts/deps.sh test installs it)"
  exit 77
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang syntax check: no $build/compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
  exit 1
fi
work=$build/clang-check
mkdir -p "$work"

# The standard headers most sources include, precompiled once for each set
# of language options the units use (those of the g++ build and of the
# sanitizer build differ). A unit that cannot use its header is parsed
# without it.
printf '#include <%s>\n' algorithm array atomic charconv chrono cmath cstddef cstdint cstdio cstdlib cstring \
  functional limits map memory mutex optional set span string string_view thread unordered_map utility variant \
  vector >"$work/std.h.new"
cmp -s "$work/std.h.new" "$work/std.h" || mv "$work/std.h.new" "$work/std.h"
rm -f "$work/std.h.new"

# "directory" and "command" of each entry of compile_commands.json (CMake
# writes one member per line), JSON escapes undone, as "dir<TAB>command".
entries() {
  sed -n 's/^  "directory": "\(.*\)",$/\1/p; s/^  "command": "\(.*\)",$/\1/p' "$build/compile_commands.json" |
    sed 's/\\\\/\x01/g; s/\\"/"/g; s/\x01/\\/g' | paste - -
}

# Writes TEXT into FILE unless FILE holds it already, so a rule that
# depends on FILE runs again only when TEXT changes.
keep_text() {
  local old=
  [ -f "$2" ] && read -r old <"$2"
  [ "$old" = "$1" ] || printf '%s\n' "$1" >"$2"
}

# Sets options to the flags of a unit that shape the language: all but the
# defines, the include paths and the warnings.
language_options() {
  local words=() kept=() i
  read -ra words <<<"$1"
  for ((i = 0; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      -isystem | -iquote | -idirafter) i=$((i + 1)) ;;
      -D* | -I* | -W*) ;;
      *) kept+=("${words[i]}") ;;
    esac
  done
  options="${kept[*]}"
}

# One make rule per C++ unit of the targets (its object file is
# CMakeFiles/TARGET.dir/...): the stamp beside its flags file is touched
# once clang parses it, and depends on the source, the flags, the
# precompiled header and every header clang read. The loop starts no
# process but make: there are hundreds of units.
entry_re='^[^ ]+ (.*) -o ([^ ]+) -c ([^ ]+\.cpp)$'
targets="@($(IFS='|'; echo "$*"))"
declare -A pch_of=()
units=0
{
  echo 'all:'
  while IFS=$'\t' read -r dir cmd; do
    [[ $cmd =~ $entry_re ]] || continue
    flags=${BASH_REMATCH[1]} object=${BASH_REMATCH[2]} source=${BASH_REMATCH[3]}
    # shellcheck disable=SC2053 # $targets is a pattern
    [[ $object == CMakeFiles/$targets.dir/* ]] || continue
    # Asserts on, as the fuzz build has them.
    flags=${flags// -DNDEBUG / }
    language_options "$flags"
    pch=${pch_of[$options]:-}
    if [ -z "$pch" ]; then
      pch=$work/std-${#pch_of[@]}.pch
      pch_of[$options]=$pch
      keep_text "$clang $options" "$pch.flags"
      printf '%s: %s/std.h %s.flags\n\t%s %s -x c++-header $< -o $@ -MD -MP -MF $@.d || : >$@\n-include %s.d\n' \
        "$pch" "$work" "$pch" "$clang" "$options" "$pch"
    fi
    cmd="$clang $flags -fsyntax-only $source"
    stamp=$work/stamps${dir#"$build"}/$object
    [ -d "${stamp%/*}" ] || mkdir -p "${stamp%/*}"
    keep_text "$cmd" "$stamp.flags"
    units=$((units + 1))
    cmd=${cmd//\$/\$\$}
    printf 'all: %s\n%s: %s %s.flags %s\n' "$stamp" "$stamp" "$source" "$stamp" "$pch"
    printf '\t@cd %s && { %s -include-pch %s -MD -MP -MT $@ -MF $@.d 2>/dev/null || %s -MD -MP -MT $@ -MF $@.d; } && touch $@\n' \
      "$dir" "$cmd" "$pch" "$cmd"
    printf -- '-include %s.d\n' "$stamp"
  done < <(entries)
} >"$work/Makefile"
if [ "$units" -eq 0 ]; then
  echo "clang syntax check: no translation unit of $* in $build/compile_commands.json" >&2
  exit 1
fi

if make -s -k -j"${KO_CLANG_CHECK_JOBS:-2}" -f "$work/Makefile" all; then
  parsed=$(find "$work/stamps" -type f ! -name '*.d' ! -name '*.flags' -newer "$work/Makefile" | wc -l)
  echo "clang syntax check: the $units translation units of $* parse with" \
    "$("$clang" --version | head -1) ($parsed parsed now, the others unchanged since the last pass)"
else
  echo "clang syntax check: clang rejects the sources above (scripts/fuzz.sh would not build)" >&2
  exit 1
fi
