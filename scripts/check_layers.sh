#!/usr/bin/env bash
# Fails when an #include goes against the layer directions, so the map in
# the README's "Layers and how a request travels" stays true.
#
# ko-engine/src holds one folder per layer; a layer may include itself and
# the layers listed for it below. The Calculus model (calculus/) may include
# all of ko-engine and itself, the desktop program (desktop/) anything. The
# tests and benchmarks of a library may include what that library may, plus
# their own helpers. An upward need goes through a declared hook header: the
# lower layer declares what it needs there and the layer above implements
# it, so the hook is included downward only.
set -euo pipefail
cd "$(dirname "$0")/.."

# layer: the layers it may include besides itself.
allowed_layers="
py:
json:py
mp:py
sym:py,mp
limits:py,mp,sym
sums:py,mp,sym
handwritten:py,mp,sym,limits,sums
engine:py,json
ask:py,json,engine
figures:py,json,engine
"

# The declared hook headers (implemented by the layer above the one they
# live in). A hook that moves or goes away must be struck from the map too.
hook_headers="py/sym_bridge.h py/mp_bridge.h mp/diff_sym_bridge.h sym/limits_hook.h"

status=0
layers=$(printf '%s\n' "$allowed_layers" | awk -F: 'NF == 2 { printf "%s ", $1 }')

for dir in ko-engine/src/*; do
  name=${dir##*/}
  if [ ! -d "$dir" ]; then
    echo "check_layers: $dir lies outside every layer: sources go into a layer folder" >&2
    status=1
  elif [[ " $layers " != *" $name "* ]]; then
    echo "check_layers: ko-engine/src/$name is not on the layer map: add it with its directions to" \
         "scripts/check_layers.sh and to the README section \"Layers and how a request travels\"" >&2
    status=1
  fi
done

for hook in $hook_headers; do
  if [ ! -f "ko-engine/src/$hook" ]; then
    echo "check_layers: the hook header $hook is missing: update the hook list in scripts/check_layers.sh" >&2
    status=1
  fi
done

calculus_dirs=$(find calculus/src -mindepth 1 -maxdepth 1 -type d -printf '%f ')

find ko-engine calculus -type f \( -name '*.h' -o -name '*.cpp' \) -not -path '*/build/*' -print0 |
  xargs -0 awk -v map="$allowed_layers" -v layers="$layers" -v calculus_dirs="$calculus_dirs" '
    BEGIN {
      n = split(map, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (split(rows[i], kv, ":") != 2) continue
        ok[kv[1] ":" kv[1]] = 1
        m = split(kv[2], below, ",")
        for (j = 1; j <= m; j++) ok[kv[1] ":" below[j]] = 1
        may[kv[1]] = kv[2] == "" ? "only itself" : "itself and " kv[2]
      }
      split(layers, list, " ")
      for (i in list) is_layer[list[i]] = 1
      split(calculus_dirs, cdirs, " ")
      for (i in cdirs) is_calculus[cdirs[i]] = 1
      bad = 0
    }
    # Which rules the including file follows: a layer, the tests and benchmarks
    # of the engine library, or the Calculus model.
    function origin(path,   parts) {
      split(path, parts, "/")
      if (parts[1] == "calculus") return "calculus"
      if (parts[2] == "src") return parts[3]
      return "ko-engine-tests"
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      line = $0
      sub(/^[^"]*"/, "", line)
      sub(/".*$/, "", line)
      if (index(line, "/") == 0) next  # a helper beside the file
      top = substr(line, 1, index(line, "/") - 1)
      from = origin(FILENAME)
      if (top in is_layer) {
        if (from == "calculus" || from == "ko-engine-tests") next
        if ((from ":" top) in ok) next
        printf "%s:%d: layer %s includes %s, but %s may include %s\n", FILENAME, FNR, from, line, from, may[from]
        bad = 1
      } else if (top in is_calculus) {
        if (from == "calculus") next
        printf "%s:%d: %s includes the Calculus model (%s); only the model and the desktop program may\n",
               FILENAME, FNR, from, line
        bad = 1
      } else {
        printf "%s:%d: %s is not on the layer map (a quoted include must name a layer folder)\n",
               FILENAME, FNR, line
        bad = 1
      }
    }
    END { exit bad }
  ' >&2 || status=1

if [ "$status" -ne 0 ]; then
  echo "check_layers: includes go against the layer directions (see the README's layer map)" >&2
fi
exit "$status"
