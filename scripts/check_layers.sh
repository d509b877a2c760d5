#!/usr/bin/env bash
# Fails when an #include goes against the layer directions, so the maps in
# docs/architecture.md ("Layers") stay true.
#
# ko-engine/src holds one folder per layer; a layer may include itself and
# the layers listed for it below. A room inside a layer (a folder of parts
# that stand apart) includes from its own layer only itself. An upward need
# goes through a declared hook header: the lower layer declares what it
# needs there and the layer above implements it, so the hook is included
# downward only.
#
# The Calculus model (calculus/) may include all of ko-engine. Its `lib`
# stands on `procedures`; in `procedures` each topic group (one folder) may
# include itself and the shared files beside the groups, but no other group
# except through the cross includes listed below; the shared files include
# no group.
#
# The desktop program (desktop/src) may include ko-engine and the model; its
# folders stand in tiers, each including itself and the tiers below it, and
# main.cpp stands on all of them.
#
# The tests, benchmarks and fuzz target of a library may include what that
# library may, plus their own helpers; the desktop's are not checked.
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

# Rooms inside a layer: they include nothing else of their own layer.
rooms="figures/svg ask/words"

# The declared hook headers (implemented by the layer above the one they
# live in). A hook that moves or goes away must be struck from the map too.
hook_headers="py/sym_bridge.h py/mp_bridge.h mp/diff_sym_bridge.h sym/limits_hook.h figures/named_breaks_hook.h"

# The Calculus model's folders under calculus/src, and the includes from
# one topic group of procedures into another (group:header in the other
# group, below procedures/).
calculus_folders="lib procedures"
procedure_cross_includes="integrals:numerical/cubature.h multivariable:integrals/gl_check.h multivariable:integrals/integrals.h multivariable:integrals/vanishing_integral.h multivariable:numerical/cubature.h numerical:derivatives/settled_values.h numerical:integrals/constant_integrand.h numerical:integrals/gl_check.h numerical:integrals/integrals.h numerical:integrals/vanishing_integral.h series:derivatives/settled_values.h series:integrals/cancelled_integral.h series:integrals/gl_check.h series:integrals/integrals.h"

# The desktop's folders under desktop/src, lowest tier first; "main" is
# desktop/src/main.cpp.
desktop_tiers="assets data | ui | compute search | math | app | selftest | main"

status=0
layers=$(printf '%s\n' "$allowed_layers" | awk -F: 'NF == 2 { printf "%s ", $1 }')
desktop_folders=$(printf '%s\n' "$desktop_tiers" | tr -d '|' | sed 's/ main$//')

# Each folder of a tree on its map: check_folders TREE "FOLDERS" FILES-ALLOWED-AT-ITS-TOP
check_folders() {
  local tree=$1 folders=$2 top_files=$3 path name
  for path in "$tree"/*; do
    name=${path##*/}
    if [ ! -d "$path" ]; then
      [[ " $top_files " == *" $name "* ]] && continue
      echo "check_layers: $path lies outside every layer: sources go into a layer folder" >&2
      status=1
    elif [[ " $folders " != *" $name "* ]]; then
      echo "check_layers: $tree/$name is not on the layer map: add it with its directions to" \
           "scripts/check_layers.sh and to the \"Layers\" section of docs/architecture.md" >&2
      status=1
    fi
  done
}
check_folders ko-engine/src "$layers" ""
check_folders calculus/src "$calculus_folders" ""
check_folders desktop/src "$desktop_folders" "main.cpp"

# Every header and folder the maps name exists.
for named in $hook_headers $rooms; do
  if [ ! -e "ko-engine/src/$named" ]; then
    echo "check_layers: $named is missing: update the hooks and rooms in scripts/check_layers.sh" >&2
    status=1
  fi
done
for cross in $procedure_cross_includes; do
  if [ ! -f "calculus/src/procedures/${cross#*:}" ]; then
    echo "check_layers: the cross include $cross names a missing header: update scripts/check_layers.sh" >&2
    status=1
  fi
done

{ find ko-engine calculus -type f \( -name '*.h' -o -name '*.cpp' \) -not -path '*/build/*' -print0
  find desktop/src -type f \( -name '*.h' -o -name '*.cpp' \) -print0; } |
  xargs -0 awk -v map="$allowed_layers" -v layers="$layers" -v rooms="$rooms" \
               -v calculus_folders="$calculus_folders" -v cross="$procedure_cross_includes" \
               -v tiers="$desktop_tiers" '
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
      split(rooms, list, " ")
      for (i in list) is_room[list[i]] = 1
      split(calculus_folders, list, " ")
      for (i in list) is_calculus[list[i]] = 1
      split(cross, list, " ")
      for (i in list) cross_ok[list[i]] = 1
      n = split(tiers, list, " ")
      tier = 0
      for (i = 1; i <= n; i++) {
        if (list[i] == "|") { tier++; continue }
        tier_of[list[i]] = tier
        is_desktop[list[i]] = 1
      }
      bad = 0
    }
    function fail(text) {
      printf "%s:%d: %s\n", FILENAME, FNR, text
      bad = 1
    }
    # Which rules the including file follows: its scope (a layer of the
    # engine, the engine tests, lib, procedures, the model tests, the
    # desktop) and, within it, its layer, room, group or tier.
    function origin(path,   parts, n) {
      n = split(path, parts, "/")
      room = group = layer = ""
      if (parts[1] == "ko-engine") {
        if (parts[2] != "src") return "ko-engine-tests"
        layer = parts[3]
        if (n > 4 && ((parts[3] "/" parts[4]) in is_room)) room = parts[3] "/" parts[4]
        return "engine"
      }
      if (parts[1] == "calculus") {
        if (parts[2] != "src") return "calculus-tests"
        if (parts[3] == "procedures") { group = n > 4 ? parts[4] : ""; return "procedures" }
        return "lib"
      }
      layer = n == 3 ? "main" : parts[3]
      return "desktop"
    }
    # The including file as the messages name it.
    function who(from) {
      if (from == "engine") return "layer " layer
      if (from == "desktop") return "desktop " layer
      return from
    }
    function check_engine(from, line, top) {
      if (from != "engine") return
      if (!((layer ":" top) in ok)) {
        fail("layer " layer " includes " line ", but " layer " may include " may[layer])
      } else if (room != "" && top == layer && index(line, room "/") != 1) {
        fail(room " includes " line ", but a room includes from its own layer only itself")
      }
    }
    function check_calculus(from, line, top,   rest, target) {
      if (from == "engine" || from == "ko-engine-tests") {
        fail(who(from) " includes the Calculus model (" line "); only the model and the desktop program may")
      } else if (from == "procedures" && top == "lib") {
        fail("procedures include " line ", but lib stands on procedures, not below them")
      } else if (from == "procedures") {
        rest = substr(line, length("procedures/") + 1)
        if (index(rest, "/") == 0) return  # a shared file
        target = substr(rest, 1, index(rest, "/") - 1)
        if (target == group || ((group ":" rest) in cross_ok)) return
        if (group == "")
          fail("a shared procedure file includes " line ", but the shared files include no topic group")
        else
          fail("topic group " group " includes " line ", but the groups are siblings: only the cross" \
               " includes listed in scripts/check_layers.sh go from one to another")
      }
    }
    function check_desktop(from, line, top) {
      if (from != "desktop") {
        fail(who(from) " includes the desktop program (" line "); only the program itself may")
      } else if (top != layer && tier_of[top] >= tier_of[layer]) {
        fail(who(from) " includes " line ", but " layer " may include only itself and the folders of the" \
             " tiers below it (lowest first: " tiers ")")
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      line = $0
      sub(/^[^"]*"/, "", line)
      sub(/".*$/, "", line)
      if (index(line, "/") == 0) next  # a helper beside the file
      top = substr(line, 1, index(line, "/") - 1)
      from = origin(FILENAME)
      if (top in is_layer) check_engine(from, line, top)
      else if (top in is_calculus) check_calculus(from, line, top)
      else if (top in is_desktop) check_desktop(from, line, top)
      else fail(line " is not on the layer map (a quoted include must name a layer folder)")
    }
    END { exit bad }
  ' >&2 || status=1

if [ "$status" -ne 0 ]; then
  echo "check_layers: includes go against the layer directions (see the layer map in docs/architecture.md)" >&2
fi
exit "$status"
