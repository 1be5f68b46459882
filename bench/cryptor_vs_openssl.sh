#!/usr/bin/env bash
# Times crypt and decrypt of a file (2 GiB unless a size in MiB is given)
# beside `openssl enc -gost89` encrypting and decrypting the same file with
# a fixed key, in a throwaway profile with a GOST R 34.10-2012 recipient:
#   bench/cryptor_vs_openssl.sh [build folder] [MiB]
# Prints the best of three wall times of each, the throughput ratios
# (openssl's time over ours; at least 0.9 is the goal) and the peak resident
# memory of ours (under 64 MiB is the goal).
set -euo pipefail

build=$(realpath "${1:-build}")
mib=${2:-2048}
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cryptor-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles

openssl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/recipient.key"
openssl req -x509 -new -key "$work/recipient.key" -subj "/CN=Bench recipient" -days 2 \
  -addext "keyUsage=critical,keyEncipherment" -out "$work/recipient.pem"
printf 'bench\n' >"$work/password"
openssl pkcs12 -export -in "$work/recipient.pem" -inkey "$work/recipient.key" \
  -passout file:"$work/password" -out "$work/recipient.pfx"
"$varnock" profile import-pfx --password-file "$work/password" "$work/recipient.pfx" >/dev/null
uid=$("$varnock" profile list MY | cut -f1)

head -c $((mib * 1048576)) /dev/urandom >"$work/document"
key=$(openssl rand -hex 32)
iv=$(openssl rand -hex 8)

peer=(openssl enc -gost89 -K "$key" -iv "$iv")
read -r peer_encrypt _ < <(best "${peer[@]}" -in "$work/document" -out "$work/document.peer")
read -r peer_decrypt _ < <(best "${peer[@]}" -d -in "$work/document.peer" -out "$work/document.back")
rm -f "$work/document.peer" "$work/document.back"
read -r our_crypt crypt_peak < <(best "$varnock" call cryptor crypt "$work/document" "$work/document.enc" "#$uid")
read -r our_decrypt decrypt_peak < <(best "$varnock" call cryptor decrypt "$work/document.enc" "$work/document.out")
cmp "$work/document" "$work/document.out" || { echo "decrypt gave other octets" >&2; exit 1; }

echo "file: $mib MiB"
echo "openssl enc -gost89:    ${peer_encrypt} s"
echo "varnock crypt:          ${our_crypt} s, peak ${crypt_peak} KiB"
echo "openssl enc -d -gost89: ${peer_decrypt} s"
echo "varnock decrypt:        ${our_decrypt} s, peak ${decrypt_peak} KiB"
awk "BEGIN{printf \"throughput ratio, encrypting (openssl time / ours): %.2f\n\", $peer_encrypt / $our_crypt}"
awk "BEGIN{printf \"throughput ratio, decrypting (openssl time / ours): %.2f\n\", $peer_decrypt / $our_decrypt}"
