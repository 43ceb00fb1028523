#!/usr/bin/env bash
# Times the language compiler against gettext's msgfmt on the same texts.
#
#   bench/compile_vs_msgfmt.sh [build_dir [runs [texts [groups]]]]
#
# Generates a language source of 100,000 texts in 1,000 groups and the same
# texts as a .po file (gen_language_source from build_dir/bench), then runs
# `sprc BENCH source target` and `msgfmt -o target.mo source.po` several
# times each, alternating, and prints every wall-clock time and the best and
# median of each. Use an optimised build (RelWithDebInfo or Release), not a
# sanitizer build.
set -euo pipefail

build=${1:-build}
runs=${2:-7}
texts=${3:-100000}
groups=${4:-1000}

sprc="$build/bin/sprc"
gen="$build/bench/gen_language_source"
for tool in "$sprc" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool (build the targets sprc and gen_language_source)" >&2; exit 1; }
done
command -v msgfmt >/dev/null || { echo "msgfmt not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" "$texts" "$groups" "$work/bench.src" "$work/bench.po"
printf 'source: %d texts in %d groups, %s bytes; .po %s bytes\n' "$texts" "$groups" \
  "$(stat -c %s "$work/bench.src")" "$(stat -c %s "$work/bench.po")"

# Milliseconds of wall-clock time for one command; fails when the command does.
time_ms() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

sprc_times=()
msgfmt_times=()
for ((i = 1; i <= runs; i++)); do
  sprc_times+=("$(time_ms "$sprc" BENCH "$work/bench.src" "$work/bench.spr")")
  msgfmt_times+=("$(time_ms msgfmt -o "$work/bench.mo" "$work/bench.po")")
done

summary() {
  local name=$1; shift
  local sorted
  sorted=($(printf '%s\n' "$@" | sort -n))
  printf '%-7s runs (ms): %s\n' "$name" "$*"
  printf '%-7s best %d ms, median %d ms\n' "$name" "${sorted[0]}" "${sorted[$(( ${#sorted[@]} / 2 ))]}"
}
summary sprc "${sprc_times[@]}"
summary msgfmt "${msgfmt_times[@]}"
printf 'outputs: language file %s bytes, .mo %s bytes\n' \
  "$(stat -c %s "$work/bench.spr")" "$(stat -c %s "$work/bench.mo")"
