#!/usr/bin/env bash
# Fuzzes what the game reads from outside (the level loader with the real components, the
# script reader, the preference store's file, the command line) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time per target.
#
# Usage: scripts/fuzz.sh [seconds-per-target]          (default 60)
#        FUZZ_TARGETS="level_loader prefs_store" scripts/fuzz.sh 300
#        FUZZ_JOBS=8 scripts/fuzz.sh 600    (8 processes a target, going on past crashes)
#
# Each run starts from the seeds (and the regression cases) in a fresh corpus in
# build/fuzz/corpus/<target>/: libFuzzer replays its whole corpus before the clock starts, and a
# level corpus grown over hours takes many minutes to replay. FUZZ_KEEP_CORPUS=1 keeps and grows
# the corpus across runs instead (a longer start). An input that crashes, hangs or
# trips a sanitizer is kept in build/fuzz/artifacts/<target>/, the log in build/fuzz/logs/, and
# the script exits 1 once every target has had its turn. A crash fixed becomes a regression case
# under tests/fuzz/cases/<target>/ (those cases are also seeds here).
set -euo pipefail
cd "$(dirname "$0")/.."

secs="${1:-60}"
if ! [[ "$secs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi
all=(level_loader script_reader prefs_store command_line)
read -r -a targets <<<"${FUZZ_TARGETS:-${all[*]}}"
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "unknown fuzz target $t (one of: ${all[*]})" >&2; exit 2; }
done
jobs="${FUZZ_JOBS:-1}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "FUZZ_JOBS must be a number of processes" >&2
  exit 2
fi
fork=()
if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); fi

scripts/deps.sh fuzz
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLANKSHOP_FUZZ=ON -DPLANKSHOP_TESTS=OFF -DPLANKSHOP_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Stores as the game writes them: one per value type, a WAL-mode one, and one with small pages
# so that most of its bytes are rows rather than free space.
prefs_seeds() {
  local dir=$1 schema="CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
  local rows="INSERT INTO prefs VALUES('cash', 0, 120), ('1P_Speed', 1, 1.25), ('name', 2, 'Plank'),
              ('currentMap', 0, 2), ('nan', 1, NULL), ('wide', 0, 4294967296), ('odd', 7, x'00ff');"
  sqlite3 "$dir/small-pages.sqlite" "PRAGMA page_size=512; $schema $rows"
  sqlite3 "$dir/default.sqlite" "$schema $rows"
  sqlite3 "$dir/wal.sqlite" "PRAGMA journal_mode=WAL; $schema $rows" >/dev/null
  sqlite3 "$dir/empty-table.sqlite" "PRAGMA page_size=512; $schema"
  sqlite3 "$dir/foreign.sqlite" "PRAGMA page_size=512; CREATE TABLE other(a); $schema"
  rm -f "$dir"/*-wal "$dir"/*-shm
  : >"$dir/zero-bytes.sqlite"
}

# Every name the level data uses (components, fields, objects, templates) as one mutation each,
# so that a mutation can swap one real name for another instead of spelling one byte by byte.
level_dict() {
  grep -ohE '"[A-Za-z0-9_#./ -]{1,40}"' levels/*.json levels/*/*.json | sort -u | sed 's/^"\(.*\)"$/"\\"\1\\""/' >"$1"
  printf '"%s"\n' null true false -1 0 1e38 -1e38 1e-45 1e300 2147483647 2147483648 '[0, 0, 0]' '{}' '[]' >>"$1"
  # The edges of the loader's bounds (counts, clients, floats) and the pieces that nest objects
  # and fan templates out, so that mutations reach deep nesting and huge builds.
  printf '"%s"\n' 1000000 1000001 256 257 1e308 -2147483648 3.5e38 >>"$1"
  printf '%s\n' '"\"children\": [{\"name\": \"n\", \"children\": ["' '"]}]"' \
    '"{\"name\": \"c\", \"template\": \"#Fan1\"}, "' '"\"template\": \"#Fan0\""' >>"$1"
}

export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for t in "${targets[@]}"; do
  seeds="$build/seeds/$t" corpus="$build/corpus/$t" art="$build/artifacts/$t" log="$build/logs/$t.log"
  rm -rf "$seeds"
  if [ "${FUZZ_KEEP_CORPUS:-0}" != 1 ]; then rm -rf "$corpus"; fi
  mkdir -p "$seeds" "$corpus" "$art" "$(dirname "$log")"
  extra=()
  case $t in
    level_loader)
      cp levels/*.json levels/templates/*.json "$seeds/" && cp levels/demo/boot.json "$seeds/demo-boot.json"
      cp fuzz/seeds/level_loader/* "$seeds/"  # at the bounds: nesting, template fan-out, counts
      level_dict "$build/level.dict"
      # Room for the data to grow under mutation, but not without end: inputs many times the
      # size of the real level only make every run slower.
      largest=$(wc -c "$seeds"/* | sort -n | tail -2 | head -1 | awk '{print $1}')
      extra=(-dict="$build/level.dict" -max_len=$((largest * 2))) ;;
    prefs_store) prefs_seeds "$seeds" ;;
    *) cp fuzz/seeds/"$t"/* "$seeds/" ;;
  esac
  if [ -d "tests/fuzz/cases/$t" ]; then cp tests/fuzz/cases/"$t"/* "$seeds/"; fi
  echo "== $t: ${secs}s (log: $log)"
  status=0 kept=$(ls "$art" | wc -l)
  "$build/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$art/" "${fork[@]}" "${extra[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)  # fork mode
  # With FUZZ_JOBS the fuzzer goes on past a crash, so new inputs kept are what tells.
  if [ "$status" -eq 0 ] && [ "$(ls "$art" | wc -l)" -eq "$kept" ]; then
    echo "   ok: ${runs:-?} runs, corpus $(ls "$corpus" | wc -l) inputs"
  else
    failed+=("$t")
    echo "   FAILED (status $status; inputs kept in $art):"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|$t: )|Test unit written to|ALARM|out-of-memory" "$log" | head -8 | sed 's/^/     /'
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: no faults"
