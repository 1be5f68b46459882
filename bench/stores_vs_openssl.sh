#!/usr/bin/env bash
# Times the host's store and CRL work beside OpenSSL's on the same files:
#   bench/stores_vs_openssl.sh [build folder] [case ...]
# Cases (all by default):
#   list    `varnock call signer getCertsList` over 10,000 certificates in "MY"
#           beside `openssl pkcs7 -print_certs` (and with -noout) of the same
#           certificates (at most 0.5 is the goal)
#   import  `varnock profile import-crl` of a CRL of 100,000 entries into an
#           empty profile beside `openssl crl -noout` (at most 1.2)
#   chain   `varnock call signer beforeBatchSigning` of a signer whose
#           authority's CRL is that one (the chain checked for revocation up
#           to the root) beside `openssl verify -crl_check_all` of the same
#           chain and CRLs (at most 1.2)
# Each run of ours is paired with one of the peer's, straight after it (the
# order swapped every round); the figures are the medians over the rounds of
# each side's time and of the pair's ratio (ours / peer), with the ratio of
# processor times (user and system) and the load average. Needs
# store_bench_files and the host built, and python3.
set -euo pipefail

build=$(realpath "${1:-build}")
shift || true
varnock=$build/bin/varnock
files=$build/bin/store_bench_files
for program in "$varnock" "$files"; do
  [[ -x $program ]] || { echo "build $program first: cmake --build ${build}" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/stores-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles

echo "writing the certificates and the CRL ..."
"$files" "$work" 10000
openssl crl2pkcs7 -nocrl -certfile "$work/certs.pem" -outform DER -out "$work/certs.p7b"
openssl crl -inform DER -in "$work/crl.der" -out "$work/crl.pem"
openssl crl -inform DER -in "$work/root-crl.der" -out "$work/root-crl.pem"
cat "$work/crl.pem" "$work/root-crl.pem" >"$work/crls.pem"
VARNOCK_USER_PROFILE=$work/chain "$varnock" profile import-crl "$work/crl.der" >/dev/null
VARNOCK_USER_PROFILE=$work/chain "$varnock" profile import-crl "$work/root-crl.der" >/dev/null
uid=$(VARNOCK_USER_PROFILE=$work/chain "$varnock" profile list MY | cut -f1)

python3 - "$varnock" "$work" "$uid" "$@" <<'PY'
import os, shutil, statistics, subprocess, sys, time

varnock, work, uid = sys.argv[1:4]
cases = sys.argv[4:] or ["list", "import", "chain"]
rounds = 7

def timed(command, profile=None, prepare=None, expect=None):
    """The wall time and the processor time (user and system) of one run."""
    environment = dict(os.environ)
    if profile:
        environment["VARNOCK_USER_PROFILE"] = profile
    if prepare:
        prepare()
    start = time.perf_counter()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[:4]} failed with {process.returncode}")
    if expect is not None and not expect(output):
        sys.exit(f"unexpected answer of {command[:4]}: {output[:200]!r}")
    return elapsed, usage.ru_utime + usage.ru_stime

def paired(name, ours, peer, goal):
    """Prints the medians of the wall times and of the pairs' ratios, and the
    ratio of the processor times (what is left when waits for the disk, as
    an import's fsync, are taken out)."""
    mine, theirs, ratios, cpu_ratios = [], [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            a = ours(); b = peer()
        else:
            b = peer(); a = ours()
        mine.append(a[0]); theirs.append(b[0]); ratios.append(a[0] / b[0])
        cpu_ratios.append(a[1] / b[1])
    load = os.getloadavg()[0]
    print(f"{name}: ours {statistics.median(mine):.3f} s, peer {statistics.median(theirs):.3f} s, "
          f"ratio {statistics.median(ratios):.2f} (goal <= {goal}; processor time "
          f"{statistics.median(cpu_ratios):.2f}), load {load:.1f}", flush=True)

if "list" in cases:
    listing = os.path.join(work, "list")
    p7b = os.path.join(work, "certs.p7b")
    ours = lambda: timed([varnock, "call", "signer", "getCertsList"], listing,
                         expect=lambda out: out.count(b"place\tCU") == 10000)
    for flags in (["-print_certs"], ["-print_certs", "-noout"]):
        peer = lambda: timed(["openssl", "pkcs7", "-inform", "DER", "-in", p7b] + flags)
        paired("getCertsList of 10,000 vs openssl pkcs7 " + " ".join(flags), ours, peer, 0.5)

if "import" in cases:
    crl = os.path.join(work, "crl.der")
    fresh = os.path.join(work, "import")
    def empty():
        shutil.rmtree(fresh, ignore_errors=True)
        os.makedirs(fresh)
    ours = lambda: timed([varnock, "profile", "import-crl", crl], fresh, prepare=empty)
    peer = lambda: timed(["openssl", "crl", "-inform", "DER", "-in", crl, "-noout"])
    paired("import-crl of 100,000 entries vs openssl crl -noout", ours, peer, 1.2)

if "chain" in cases:
    chain = os.path.join(work, "chain")
    ours = lambda: timed([varnock, "call", "signer", "beforeBatchSigning", "#" + uid, "True", "True"],
                         chain, expect=lambda out: out.strip() == b"")
    peer = lambda: timed(["openssl", "verify", "-crl_check_all", "-CAfile",
                          os.path.join(work, "root.pem"), "-untrusted", os.path.join(work, "ca.pem"),
                          "-CRLfile", os.path.join(work, "crls.pem"),
                          os.path.join(work, "signer.pem")],
                         expect=lambda out: out.strip().endswith(b": OK"))
    paired("beforeBatchSigning with the CRL vs openssl verify -crl_check_all", ours, peer, 1.2)
PY
