#!/usr/bin/env bash
# Times one host call, a whole process each, beside the OpenSSL command doing
# the same work on the same files, in a throwaway profile:
#   bench/host_call_vs_openssl.sh [build folder] [calls per round, 50 unless given]
# `varnock call signer signFile` of a 4 KiB file against `openssl cms -sign`,
# and `varnock call checker extractSignerName` of its signature against
# `openssl pkcs7 -print_certs -noout`. Five rounds each, ours and the peer's
# in turn; prints each round's ratio (ours / peer; at most 1.05 is the goal),
# their median and the shared objects each process loads.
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

sign_peer() {
  openssl cms -sign -binary -in "$work/document" -signer "$work/signer.pem" \
    -inkey "$work/signer.key" -outform DER -out "$work/peer.sig"
}
sign_ours() {
  "$varnock" call signer signFile "$work/document" "$work/document.sig" "#$uid" False >/dev/null
}
name_peer() {
  openssl pkcs7 -inform DER -in "$work/document.sig" -print_certs -noout >/dev/null
}
name_ours() {
  "$varnock" call checker extractSignerName "$work/document.sig" >/dev/null
}
seconds_of() {  # the wall time of $calls runs of the function named $1
  local started=$EPOCHREALTIME
  for ((i = 0; i < calls; i++)); do "$1"; done
  awk "BEGIN{printf \"%.3f\", $EPOCHREALTIME - $started}"
}
loaded() {  # the count of shared objects the function named $1 loads
  LD_DEBUG=libs "$1" 2>&1 | grep -c 'calling init'
}

# compare NAME WORK PEER_LABEL: five rounds of the functions WORK_peer and WORK_ours.
compare() {
  local name=$1 work_name=$2 label=$3 ratios=() round peer_time our_time ratio
  for round in 1 2 3 4 5; do
    if ((round % 2)); then
      peer_time=$(seconds_of "${work_name}_peer")
      our_time=$(seconds_of "${work_name}_ours")
    else
      our_time=$(seconds_of "${work_name}_ours")
      peer_time=$(seconds_of "${work_name}_peer")
    fi
    ratio=$(awk "BEGIN{printf \"%.2f\", $our_time / $peer_time}")
    ratios+=("$ratio")
    echo "$name round $round: $label ${peer_time} s, varnock call ${our_time} s for $calls calls: ${ratio} (load $(load_average))"
  done
  echo "$name median ratio (ours / openssl): $(median "${ratios[@]}"); shared objects loaded:" \
    "ours $(loaded "${work_name}_ours"), openssl $(loaded "${work_name}_peer")"
}

sign_ours  # the signature extractSignerName reads
compare signFile sign "openssl cms -sign"
compare extractSignerName name "openssl pkcs7 -print_certs -noout"
