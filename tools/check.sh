#!/usr/bin/env bash
# Runs the whole test suite: every stage in tools/check.d, in order.
# Usage: tools/check.sh [STAGE-NAME-PATTERN]   (e.g. tools/check.sh unit)
set -euo pipefail
cd "$(dirname "$0")/.."
export ICV_JOBS="${ICV_JOBS:-$(nproc)}"
pattern="${1:-}"
for stage in tools/check.d/*.sh; do
  name=$(basename "$stage" .sh)
  [ -n "$pattern" ] && [[ "$name" != *"$pattern"* ]] && continue
  echo "==== $name"
  bash "$stage"
done
echo "==== all stages passed"
