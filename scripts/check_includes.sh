#!/usr/bin/env bash
# The game folders (everything in src/ but src/platform and src/app) reach the engine only
# through the services that src/platform/Engine.h lists: no SDL, GL, SQLite, Recast/Detour or
# curl header, nothing of the window in src/platform/window (only src/app includes it), and no raw level JSON (level data is
# read through FieldReader). Prints every line that breaks this and fails.
set -uo pipefail
cd "$(dirname "$0")/.."

allowed=$(sed -n 's|^#include "\(platform/[A-Za-z]*\.h\)"$|\1|p' src/platform/Engine.h)
if [ -z "$allowed" ]; then
  echo "check_includes: src/platform/Engine.h lists no service headers" >&2
  exit 1
fi

bad=0
while IFS= read -r -d '' f; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    why=""
    case "$line" in
      *'#include'*'<SDL'* | *'#include'*'<GL/'* | *'#include'*'<GLES'* | *'#include'*'<EGL/'*) why="SDL or GL is the window's" ;;
      *'#include'*'<sqlite3'*) why="SQLite is the preference store's" ;;
      *'#include'*'<Recast'* | *'#include'*'<Detour'* | *'#include'*'<DetourCrowd'* | *'#include'*'recastnavigation/'*)
        why="Recast/Detour is navigation's" ;;
      *'#include'*'<curl/'*) why="curl is the web service's" ;;
      *'#include'*'"app/'* | *'#include'*'"platform/window/'*) why="the window and the runner are the app's" ;;
      *'#include'*'<nlohmann/'* | *nlohmann::*) why="level data is read through FieldReader, not as raw JSON" ;;
      *'#include'*'"platform/'*)
        h=$(sed -n 's|.*#include *"\(platform/[^"]*\)".*|\1|p' <<<"$line")
        grep -qxF "$h" <<<"$allowed" || why="not a service listed in src/platform/Engine.h"
        ;;
    esac
    if [ -n "$why" ]; then
      echo "$f:$n: $line   <- $why"
      bad=1
    fi
  done <"$f"
done < <(find src -path src/platform -prune -o -path src/app -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$bad" != 0 ]; then
  echo "check_includes: a game folder reaches past the engine's services (see above)" >&2
  exit 1
fi
