#!/usr/bin/env bash
# Times signFile, then testSign of its signature, of a 1 GiB file beside
# `openssl dgst -md_gost12_256` on the same file, in a throwaway profile with
# a GOST R 34.10-2012 signer:
#   bench/signer_vs_openssl.sh [build folder] [size in MiB, 1024 unless given]
# Prints the best of three wall times, the throughput ratios (openssl's time
# over ours; at least 0.9 is the goal) and the peak resident memory of ours
# (under 320 MiB is the goal for signFile, under 100 MiB for testSign).
set -euo pipefail

build=$(realpath "${1:-build}")
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/signer-bench-XXXXXX")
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

head -c "$((${2:-1024} * 1048576))" /dev/urandom >"$work/document"

read -r peer_time _ < <(best openssl dgst -md_gost12_256 "$work/document")
read -r our_time our_peak < <(best "$varnock" call signer signFile "$work/document" "$work/document.sig" "#$uid" False)
echo "openssl dgst -md_gost12_256: ${peer_time} s"
echo "varnock signFile:            ${our_time} s, peak ${our_peak} KiB"
awk "BEGIN{printf \"throughput ratio (openssl time / ours): %.2f\n\", $peer_time / $our_time}"

# The root is among the trusted roots; no CRL is published, so revocation is not asked for.
read -r check_time check_peak < <(best "$varnock" call checker testSign "$work/document" "$work/document.sig" "" False True)
echo "varnock testSign:            ${check_time} s, peak ${check_peak} KiB"
awk "BEGIN{printf \"throughput ratio (openssl time / testSign): %.2f\n\", $peer_time / $check_time}"
