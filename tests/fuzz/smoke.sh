#!/usr/bin/env bash
# A short run of one fuzz target over its seed corpus, for the test suite: every seed, then
# a few hundred inputs made from them (a fixed random seed, so a run repeats). New inputs
# and crash files go to a temporary directory, never into the repository.
#
#   smoke.sh FUZZ_TARGET SEED_DIR [RUNS]
set -euo pipefail
binary=$(realpath "$1")
seeds=$(realpath "$2")
runs=${3:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$binary" -seed=1 -runs="$runs" -max_total_time=60 -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" "$work/corpus" "$seeds"
