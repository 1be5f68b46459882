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
export VARNOCK_USER_PROFILE=$work/user VARNOCK_MACHINE_PROFILE=$work/machine
export XDG_DATA_HOME=$work/data HOME=$work/home
mkdir -p "$VARNOCK_USER_PROFILE" "$VARNOCK_MACHINE_PROFILE" "$XDG_DATA_HOME" "$HOME"
printf 'openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\ndefault_algorithms = ALL\n' \
  >"$work/gost.cnf"
export OPENSSL_CONF=$work/gost.cnf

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

best() {  # the best wall time in seconds and the peak memory in KiB of three runs
  local best_time="" peak=0 line
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null
    line=$(tail -1 "$work/time")
    read -r seconds kib <<<"$line"
    if [[ -z $best_time ]] || awk "BEGIN{exit !($seconds < $best_time)}"; then best_time=$seconds; fi
    ((kib > peak)) && peak=$kib
  done
  echo "$best_time $peak"
}

read -r peer_time _ < <(best openssl dgst -md_gost12_256 "$work/document")
read -r our_time our_peak < <(best "$varnock" call signer signFile "$work/document" "$work/document.sig" "#$uid" False)
echo "openssl dgst -md_gost12_256: ${peer_time} s"
echo "varnock signFile:            ${our_time} s, peak ${our_peak} KiB"
awk "BEGIN{printf \"throughput ratio (openssl time / ours): %.2f\n\", $peer_time / $our_time}"

# The root is among the trusted roots; no CRL is published, so revocation is not asked for.
read -r check_time check_peak < <(best "$varnock" call checker testSign "$work/document" "$work/document.sig" "" False True)
echo "varnock testSign:            ${check_time} s, peak ${check_peak} KiB"
awk "BEGIN{printf \"throughput ratio (openssl time / testSign): %.2f\n\", $peer_time / $check_time}"
