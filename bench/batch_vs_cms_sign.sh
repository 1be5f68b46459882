#!/usr/bin/env bash
# Times the batch methods of one signer object (beforeBatchSigning, batchSign
# of each file, afterBatchSigning, through batch_sign_driver) beside one
# OpenSSL process looping CMS_sign on the same files (cms_sign_loop), both
# detached, with the same certificate, key and embedded issuer, in a
# throwaway profile:
#   bench/batch_vs_cms_sign.sh [build folder] [files, 1,000 unless given] [rounds, 21 unless given]
# The documents are 4 KiB each. Each round runs both twice: into new files
# (the signatures of the last run removed first) and over the existing
# signatures each side wrote in its last run, the order turned every round;
# prints, for each of the two, the medians of both times and of the rounds'
# ratios (ours / peer; at most 1.05 into new files and 1.15 over existing
# ones is the goal) and of the ratios of processor time (user and system),
# with the load average.
set -euo pipefail

build=$(realpath "${1:-build}")
count=${2:-1000}
rounds=${3:-21}
varnock=$build/bin/varnock
driver=$build/bin/batch_sign_driver
peer=$build/bin/cms_sign_loop
[[ -x $varnock && -x $driver && -x $peer ]] ||
  { echo "build first: cmake --build ${1:-build} --target varnock_host batch_sign_driver cms_sign_loop" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles
export VARNOCK_UI=none
make_gost_signer
signer="#$("$varnock" profile list MY | cut -f1)"
mkdir "$work/docs"
for ((i = 0; i < count; i++)); do head -c 4096 /dev/urandom >"$work/docs/$i.txt"; done

ours=("$driver" "$signer" "$work/docs" "$count")
theirs=("$peer" "$work/signer.pem" "$work/signer.key" "$work/ca.pem" "$work/docs" "$count")
elapsed() {  # wall and processor seconds (user and system) of the command after the first argument; its outputs removed first when that is "new"
  [[ $1 == new ]] && rm -f "$work"/docs/*.sig
  shift
  python3 -c '
import os, subprocess, sys, time
start = time.perf_counter()
process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(process.pid, 0)
wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(f"{sys.argv[1]} failed")
print(f"{wall:.4f} {usage.ru_utime + usage.ru_stime:.4f}")' "$@"
}

"${ours[@]}" && "${theirs[@]}"
for sig in "$work/docs/0.sig" "$work/docs/0.peer.sig"; do
  openssl cms -verify -binary -inform DER -in "$sig" -content "$work/docs/0.txt" \
    -CAfile "$work/ca.pem" -purpose any -out /dev/null 2>/dev/null ||
    { echo "openssl does not accept $sig" >&2; exit 1; }
done

declare -a loads
declare -A our_times peer_times ratios cpu_ratios
for ((round = 0; round < rounds; round++)); do
  loads+=("$(load_average)")
  for targets in new existing; do
    if ((round % 2 == 0)); then
      o=$(elapsed $targets "${ours[@]}") p=$(elapsed $targets "${theirs[@]}")
    else
      p=$(elapsed $targets "${theirs[@]}") o=$(elapsed $targets "${ours[@]}")
    fi
    read -r o_wall o_cpu <<<"$o"
    read -r p_wall p_cpu <<<"$p"
    our_times[$targets]+=" $o_wall" peer_times[$targets]+=" $p_wall"
    ratios[$targets]+=" $(awk "BEGIN { printf \"%.3f\", $o_wall / $p_wall }")"
    cpu_ratios[$targets]+=" $(awk "BEGIN { printf \"%.3f\", $o_cpu / $p_cpu }")"
  done
done

echo "files: $count of 4 KiB, rounds: $rounds, load average: $(median "${loads[@]}")"
for targets in new existing; do
  goal=1.05
  [[ $targets == existing ]] && goal=1.15
  # shellcheck disable=SC2086  # the lists are words
  {
    echo "$targets signature files:"
    echo "  cms_sign_loop (one OpenSSL process): $(median ${peer_times[$targets]}) s"
    echo "  batch_sign_driver (one signer):      $(median ${our_times[$targets]}) s"
    echo "  ratio (ours / peer): $(median ${ratios[$targets]}) (goal: at most $goal; processor time $(median ${cpu_ratios[$targets]}))"
  }
done
