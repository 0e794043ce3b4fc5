#!/usr/bin/env bash
# Runs each fuzzer for a bounded time on its own corpus, seeded from the
# test fixtures, and writes one summary line per fuzzer.
#
#   run.sh SOURCE_DIR FUZZ_BINARY_DIR SECONDS FUZZER...
#
# FUZZ_SECONDS in the environment overrides SECONDS, and FUZZ_SECONDS_<name>
# (FUZZ_SECONDS_scenario for fuzz_scenario) that for one fuzzer. Corpora and any crash
# artifacts stay under FUZZ_BINARY_DIR (corpus/<fuzzer>, artifacts/); the
# summary is FUZZ_BINARY_DIR/summary.txt. Exits non-zero when a fuzzer found
# a crash.
set -uo pipefail

source_dir=$1
binary_dir=$2
seconds=${FUZZ_SECONDS:-$3}
shift 3

summary="$binary_dir/summary.txt"
: > "$summary"
mkdir -p "$binary_dir/artifacts" "$binary_dir/logs"
status=0
for fuzzer in "$@"; do
  name=${fuzzer#fuzz_}
  own_seconds=FUZZ_SECONDS_$name
  fuzzer_seconds=${!own_seconds:-$seconds}
  corpus="$binary_dir/corpus/$name"
  mkdir -p "$corpus"
  if [ -z "$(ls -A "$corpus")" ]; then
    # A fuzzer with seeds of its own starts from them alone, else from the tracks.
    seeds=("$source_dir"/tests/fixtures/*.mp3 "$source_dir"/tests/fixtures/*/*.mp3)
    [ -d "$source_dir/fuzz/seeds/$name" ] && seeds=("$source_dir"/fuzz/seeds/"$name"/*)
    for seed in "${seeds[@]}"; do
      [ -s "$seed" ] && cp "$seed" "$corpus/"
    done
  fi
  dict=()
  [ -f "$source_dir/fuzz/$name.dict" ] && dict=(-dict="$source_dir/fuzz/$name.dict")
  log="$binary_dir/logs/$name.log"
  echo "fuzz: $fuzzer for ${fuzzer_seconds}s"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$binary_dir/$fuzzer" -max_total_time="$fuzzer_seconds" -timeout=30 -rss_limit_mb=3072 \
      -max_len=65536 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$binary_dir/artifacts/$name-" "$corpus" > "$log" 2>&1
  result=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  crashed=0
  if [ $result -ne 0 ]; then
    crashed=1
    status=1
    echo "fuzz: $fuzzer FAILED (exit $result); the end of $log:"
    tail -n 40 "$log"
  fi
  line="$fuzzer executions=${executions:-0} seconds=$fuzzer_seconds corpus=$(ls "$corpus" | wc -l) crashes=$crashed"
  echo "fuzz: $line"
  echo "$line" >> "$summary"
done
exit $status
