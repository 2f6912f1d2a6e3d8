#!/bin/bash
# The include graph between the source folders, held against the layering:
# each folder may include only from the folders listed for it (those below
# it). Prints every folder's arrows; any include against the layering is
# named with its file and line, and the exit code is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [base]=""
  [datafile]="base"
  [btree]="base"
  [jobs]="base datafile btree"
  [appcore]="base datafile btree jobs"
  [cli]="base datafile btree jobs appcore"
  [skin]="base"
  [foldertree]="base skin"
  [picker]="base datafile btree jobs skin foldertree"
  [app]="base datafile btree jobs appcore skin foldertree picker"
  [exports]="base datafile btree jobs appcore skin foldertree picker app"
)
order="base datafile btree jobs appcore cli skin foldertree picker app exports"
bad=0
for folder in $order; do
  arrows=$(grep -ohE '^#include "[a-z]+/' "$folder"/*.cc "$folder"/*.h 2>/dev/null |
           sed -E 's/#include "([a-z]+)\//\1/' | sort -u | grep -vx "$folder" | tr '\n' ' ' || true)
  printf '%-11s -> %s\n' "$folder" "${arrows:-(nothing)}"
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "  against the layering: $file:$line includes $target/"; bad=1 ;;
    esac
  done < <(grep -nE '^#include "[a-z]+/' "$folder"/*.cc "$folder"/*.h 2>/dev/null |
           sed -E 's/^([^:]+):([0-9]+):#include "([a-z]+)\/.*/\1:\2:\3/' |
           awk -F: -v f="$folder" '$3 != f')
done
for folder in */; do
  folder=${folder%/}
  case " $order tests fuzz bench build docs resources scripts cmake " in
    *" $folder "*) ;;
    *) echo "  $folder/ has no place in the layering"; bad=1 ;;
  esac
done
exit $bad
