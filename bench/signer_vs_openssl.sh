#!/usr/bin/env bash
# Times signFile of a large file (1 GiB unless a size in MiB is given), and
# testSign of its signature, beside `openssl dgst -md_gost12_256` on the same
# file, in a throwaway profile with a GOST R 34.10-2012 signer:
#   bench/signer_vs_openssl.sh [build folder] [size in MiB] [rounds, 5 unless given]
# Each round runs the three one after the other, the order turned each round,
# so that they share the load. Prints the medians over the rounds of each
# time, of the throughput ratios (openssl's time over ours in the same round;
# at least 0.97 is the goal) and of the peak resident memory of ours (under
# 64 MiB is the goal), with the load average.
set -euo pipefail

build=$(realpath "${1:-build}")
mib=${2:-1024}
rounds=${3:-5}
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/signer-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles
make_gost_signer
uid=$("$varnock" profile list MY | cut -f1)

head -c "$((mib * 1048576))" /dev/urandom >"$work/document"

peer=(openssl dgst -md_gost12_256 "$work/document")
sign=("$varnock" call signer signFile "$work/document" "$work/document.sig" "#$uid" False)
# The root is among the trusted roots; no CRL is published, so revocation is not asked for.
check=("$varnock" call checker testSign "$work/document" "$work/document.sig" "" False True)
result=$("${sign[@]}")
[[ -z $result ]] || { echo "signFile: $result" >&2; exit 1; }
declare -a peer_times sign_times check_times sign_ratios check_ratios sign_peaks check_peaks loads
for ((round = 0; round < rounds; round++)); do
  loads+=("$(load_average)")
  if ((round % 2 == 0)); then
    read -r p _ < <(timed "${peer[@]}")
    read -r s s_kib < <(timed "${sign[@]}")
    read -r c c_kib < <(timed "${check[@]}")
  else
    read -r c c_kib < <(timed "${check[@]}")
    read -r s s_kib < <(timed "${sign[@]}")
    read -r p _ < <(timed "${peer[@]}")
  fi
  peer_times+=("$p") sign_times+=("$s") check_times+=("$c") sign_peaks+=("$s_kib") check_peaks+=("$c_kib")
  sign_ratios+=("$(awk "BEGIN { printf \"%.3f\", $p / $s }")")
  check_ratios+=("$(awk "BEGIN { printf \"%.3f\", $p / $c }")")
done

echo "file: $mib MiB, rounds: $rounds, load average: $(median "${loads[@]}")"
echo "openssl dgst -md_gost12_256: $(median "${peer_times[@]}") s"
echo "varnock signFile:            $(median "${sign_times[@]}") s, peak $(median "${sign_peaks[@]}") KiB"
echo "varnock testSign:            $(median "${check_times[@]}") s, peak $(median "${check_peaks[@]}") KiB"
echo "throughput ratio, signFile (openssl time / ours): $(median "${sign_ratios[@]}")"
echo "throughput ratio, testSign (openssl time / ours): $(median "${check_ratios[@]}")"
