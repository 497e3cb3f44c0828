#!/usr/bin/env bash
# No solve the estimate admits under an address-space limit runs out of
# memory: a turn spot with CFR+ and a small flop with two sizes a street in
# compact storage, each from the lowest limit its estimate admits and up, in
# 4 MiB steps, until it completed at two limits (bench/limit_scan.sh).
# Usage: limit_scan.sh <tevlo_solver> <bench dir>
set -u
solver=$1
bench=$2
status=0
for scan in "turn_full.json cfr_plus" "flop_tiny_two_sizes.json compact"; do
  set -- $scan
  bash "$bench/limit_scan.sh" "$solver" "$bench/spots/$1" "$2" 2 4 || {
    echo "FAIL: $1 with $2: a limit the estimate admitted failed, or the scan could not run" >&2
    status=1
  }
done
exit $status
