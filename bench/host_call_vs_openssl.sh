#!/usr/bin/env bash
# Times one `varnock call signer signFile` of a 4 KiB file, a whole process
# each, beside one `openssl cms -sign` process on the same file, key and
# certificate, in a throwaway profile:
#   bench/host_call_vs_openssl.sh [build folder] [calls per round, 50 unless given]
# Five rounds, ours and the peer's in turn; prints each round's ratio (ours /
# peer; at most 1.0 is the goal), their median and the libraries a call loads.
set -euo pipefail

build=$(realpath "${1:-build}")
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }
calls=${2:-50}

work=$(mktemp -d "${TMPDIR:-/tmp}/host-call-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles

openssl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/ca.key"
openssl req -x509 -new -key "$work/ca.key" -subj "/CN=Bench CA" -days 2 -out "$work/ca.pem" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/signer.key"
openssl req -new -key "$work/signer.key" -subj "/CN=Bench signer" -out "$work/signer.csr"
openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 2 -out "$work/signer.pem" 2>/dev/null
printf 'bench\n' >"$work/password"
openssl pkcs12 -export -in "$work/signer.pem" -inkey "$work/signer.key" \
  -passout file:"$work/password" -out "$work/signer.pfx"
"$varnock" profile import ROOT "$work/ca.pem" >/dev/null
"$varnock" profile import-pfx --password-file "$work/password" "$work/signer.pfx" >/dev/null
uid=$("$varnock" profile list MY | cut -f1)
head -c 4096 /dev/urandom >"$work/document"

peer() {
  openssl cms -sign -binary -in "$work/document" -signer "$work/signer.pem" \
    -inkey "$work/signer.key" -outform DER -out "$work/peer.sig"
}
ours() {
  "$varnock" call signer signFile "$work/document" "$work/document.sig" "#$uid" False >/dev/null
}
seconds_of() {  # the wall time of $calls runs of the function named $1
  local started=$EPOCHREALTIME
  for ((i = 0; i < calls; i++)); do "$1"; done
  awk "BEGIN{printf \"%.3f\", $EPOCHREALTIME - $started}"
}

ratios=()
for round in 1 2 3 4 5; do
  if ((round % 2)); then
    peer_time=$(seconds_of peer)
    our_time=$(seconds_of ours)
  else
    our_time=$(seconds_of ours)
    peer_time=$(seconds_of peer)
  fi
  ratio=$(awk "BEGIN{printf \"%.2f\", $our_time / $peer_time}")
  ratios+=("$ratio")
  echo "round $round: openssl cms -sign ${peer_time} s, varnock call ${our_time} s for $calls calls: ${ratio} (load $(cut -d' ' -f1 /proc/loadavg))"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR]=$1} END{print "median ratio (ours / openssl): " r[int((NR+1)/2)]}'
echo "libraries a call loads: $(LD_DEBUG=libs ours 2>&1 | grep -c 'calling init')"
