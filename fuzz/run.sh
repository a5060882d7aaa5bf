#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every fuzz program of a build for a fixed time each, starting from the seeds in the repo
# (copied, so the repo's corpus stays as committed). Fails on the first finding.
set -eu
build=$1; seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
total=0
for prog in "$build"/fuzz/fuzz_*; do
  [ -x "$prog" ] || continue
  name=${prog##*/fuzz_}
  mkdir -p "$work/$name"
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$work/$name/" 2>/dev/null || true
  log="$work/$name.log"
  if ! "$prog" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/$name" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$name: FINDING (artifacts were in $work)"
    trap - EXIT
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  echo "fuzz_$name: ${runs:-0} executions in ${seconds}s, no finding"
  total=$((total + ${runs:-0}))
done
echo "fuzz: $total executions in all"
