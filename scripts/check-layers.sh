#!/usr/bin/env bash
# Checks that each folder of a module includes only from itself and the folders
# listed before it: check-layers.sh MODULE_DIR FOLDER... (lowest first).
set -euo pipefail
module=$1
shift
name=$(basename "$module")
status=0
allowed=()
for folder in "$@"; do
  allowed+=("$folder")
  for f in "$module/$folder"/*.h "$module/$folder"/*.cpp; do
    [ -e "$f" ] || continue
    while read -r target; do
      ok=0
      for a in "${allowed[@]}"; do [ "$target" = "$a" ] && ok=1; done
      if [ $ok -eq 0 ]; then
        echo "$f includes from $name/$target, which is not below $folder"
        status=1
      fi
    done < <(grep -o "#include \"$name/[a-z_0-9]*/" "$f" | sed "s#.*$name/##;s#/##" | sort -u)
  done
done
# No loop among the module's files, a header and its source counted as one
# (tsort names the files of a loop it finds).
edges=$(cd "$module" && grep -Ho "#include \"$name/[a-z_0-9/]*\.h\"" */*.h */*.cpp 2>/dev/null |
  sed "s#\.[a-z]*:\#include \"$name/# #;s#\.h\"\$##" | awk '$1 != $2')
if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "include loop in $name:"
  echo "$loops"
  status=1
fi
# Every header and source lies in one of the listed folders.
for f in "$module"/*.h "$module"/*.cpp; do
  [ -e "$f" ] || continue
  echo "$f lies outside the listed folders"
  status=1
done
exit $status
