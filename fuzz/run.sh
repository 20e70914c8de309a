#!/usr/bin/env bash
# Runs each libFuzzer target of a build for a bounded time on a temporary copy of its seed corpus.
#
# Usage: fuzz/run.sh BUILD_DIR     (e.g. build-fuzz, made by the fuzz preset)
# ZV_FUZZ_SECONDS: seconds per target (default 60). The targets run side by side. Nothing is
# written into the repository: corpora, logs and findings live in a temporary folder, which is
# removed after a clean run and kept (its path printed) when a target found something. Exits
# non-zero on any finding, with the reproducer printed in hex.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
seconds=${ZV_FUZZ_SECONDS:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  # libFuzzer reads -max_total_time=0 as "no limit", so 0 is refused too.
  echo "$0: ZV_FUZZ_SECONDS must be a whole number of seconds >= 1, not '$seconds'" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
targets=(play bmp replay)

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-fuzz.XXXXXX") || exit 2
keep_work=0
cleanup() { [ "$keep_work" -eq 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# Sanitizer reports with stacks; the builds already make every sanitizer finding fatal.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

find_binary() {
  local name=$1 dir
  for dir in "$build_dir/fuzz" "$build_dir/bin"; do
    if [ -x "$dir/$name" ]; then
      echo "$(cd "$dir" && pwd)/$name"
      return 0
    fi
  done
  return 1
}

declare -A pid started binary
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  if ! binary[$t]=$(find_binary "fuzz_$t"); then
    echo "fuzz_$t: not found in $build_dir/fuzz or $build_dir/bin" > "$work/$t/log"
    continue
  fi
  cp -R "$here/corpus/$t/." "$work/$t/corpus/"
  started[$t]=$(date +%s%N)
  # The temporary folder is the working directory too, so no stray file lands in the repository.
  (cd "$work/$t" && exec "${binary[$t]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" \
      > "$work/$t/log" 2>&1 < /dev/null) &
  pid[$t]=$!
done

stat_of() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }

passed=0
failed=0
for t in "${targets[@]}"; do
  log="$work/$t/log"
  if [ -z "${pid[$t]:-}" ]; then
    cat "$log"
    failed=$((failed + 1))
    continue
  fi
  wait "${pid[$t]}"
  rc=$?
  elapsed_ms=$((($(date +%s%N) - ${started[$t]}) / 1000000))
  runs=$(stat_of number_of_executed_units "$log")
  rate=$(stat_of average_exec_per_sec "$log")
  rss=$(stat_of peak_rss_mb "$log")
  seeds=$(find "$here/corpus/$t" -type f | wc -l)
  units=$(find "$work/$t/corpus" -type f | wc -l)
  artifacts=$(find "$work/$t/artifacts" -type f | wc -l)
  summary=$(printf 'fuzz_%s: %s executions in %d.%01d s (%s exec/s), peak RSS %s MB, corpus %s -> %s' \
    "$t" "${runs:-?}" $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100)) "${rate:-?}" "${rss:-?}" "$seeds" "$units")
  if [ "$rc" -eq 0 ] && [ "$artifacts" -eq 0 ]; then
    echo "$summary: ok"
    passed=$((passed + 1))
    continue
  fi
  echo "$summary: FAILED (exit $rc)"
  failed=$((failed + 1))
  keep_work=1
  echo "--- end of the fuzz_$t log ($log), progress lines left out"
  grep -v -E '^#[0-9]+' "$log" | tail -n 80
  for a in "$work/$t/artifacts"/*; do
    [ -f "$a" ] || continue
    echo "--- reproducer $a ($(stat -c %s "$a") bytes; rerun: ${binary[$t]} $a)"
    od -An -tx1 -v "$a" | head -n 32
  done
done

if [ "$keep_work" -eq 1 ]; then echo "findings kept in $work"; fi
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
