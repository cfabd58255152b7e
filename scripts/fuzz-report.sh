#!/usr/bin/env bash
# Prints one line a fuzz target after a run of scripts/fuzz.sh: its executions, from the
# target's log, and the failing inputs this run wrote into its regressions folder, that is the
# files changed since STAMP was touched at the run's start. Inputs kept from earlier runs are
# not counted; one found again is, as libFuzzer writes it anew. Exits 1 when the run found any.
#   bash scripts/fuzz-report.sh STAMP SECONDS REGRESSIONS LOGS TARGET...
set -uo pipefail
stamp=$1 seconds=$2 regressions=$3 logs=$4
shift 4
status=0
for t in "$@"; do
  runs=$(grep -E '^stat::number_of_executed_units' "$logs/$t.log" 2>/dev/null | awk '{print $2}')
  found=0
  if [ -d "$regressions/$t" ]; then
    found=$(find "$regressions/$t" -maxdepth 1 -type f -newer "$stamp" \
              \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  fi
  echo "$t: ${runs:-?} executions in ${seconds} s, ${found} failing inputs"
  [ "$found" -gt 0 ] && status=1
done
exit $status
