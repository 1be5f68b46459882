#!/usr/bin/env bash
# Times the zipfile's compress and extract beside the peers on the same files,
# deflated at level 9 by both:
#   bench/zip_vs_peers.sh [build folder] [case ...]
# Cases (all by default):
#   small   20,000 files of 1 KiB: compress beside `zip -r -9`, extract beside `unzip`
#   linear  compress of N files of 512 B, N = 1,000 then 8,000 (8,000 should cost
#           at most 9 times 1,000)
#   mib     200 files of 1 MiB of mixed text and binary: compress beside `zip -9`,
#           extract beside `bsdtar -xf` and `unzip`
#   gib     one file of 1 GiB of the same mix, beside the same peers
# Each run of ours is paired with one of the peer's, straight after it (the
# order swapped every round), so that both see the same load; the figures are
# the medians over the rounds of each side's time and of the pair's ratio
# (ours / peer; at most 1.0 is the goal). The load average is printed with
# them. Needs zip, unzip, bsdtar and python3.
set -euo pipefail

build=${1:-build}
shift || true
bench=$(realpath "$build")/bin/zip_bench
[[ -x $bench ]] || { echo "build zip_bench first: cmake --build $build --target zip_bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$bench" "$work" "$@" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time

bench, work = sys.argv[1], sys.argv[2]
cases = sys.argv[3:] or ["small", "linear", "mib", "gib"]

random.seed(1)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(3000)]

def mixed(size):
    """Runs of words and of binary (random bytes, or small values that compress somewhat)."""
    out = bytearray()
    while len(out) < size:
        if random.random() < 0.5:
            out += (" ".join(random.choices(words, k=random.randint(50, 400))) + "\n").encode()
        else:
            n = random.randint(2000, 30000)
            out += os.urandom(n) if random.random() < 0.5 else bytes(random.choices(range(16), k=n))
    return bytes(out[:size])

def text(size):
    out = " ".join(random.choices(words, k=size // 3)).encode()
    return out[:size]

def folder_of(name, count, make):
    path = os.path.join(work, name)
    os.mkdir(path)
    for i in range(count):
        with open(os.path.join(path, f"file{i:05}.dat"), "wb") as f:
            f.write(make())
    return path

def clear(path):
    shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(path):
        os.remove(path)

def timed(prepare, command, cwd=None):
    prepare()
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

def paired(rounds, ours, peer):
    """Median times of both sides and median ratio of the pairs."""
    mine, theirs, ratios = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            a = ours(); b = peer()
        else:
            b = peer(); a = ours()
        mine.append(a); theirs.append(b); ratios.append(a / b)
    return statistics.median(mine), statistics.median(theirs), statistics.median(ratios)

def load():
    return os.getloadavg()[0]

def report(label, peer_name, result):
    ours, peer, ratio = result
    print(f"{label:<28} ours {ours:8.3f} s  {peer_name:<14} {peer:8.3f} s  ratio {ratio:5.2f}"
          f"  (load {load():.1f})", flush=True)

def fresh_folder(path):
    def prepare():
        clear(path)
        os.mkdir(path)
    return prepare

def same_files(source, extracted):
    for name in os.listdir(source):
        with open(os.path.join(source, name), "rb") as a, open(os.path.join(extracted, name), "rb") as b:
            while True:
                x, y = a.read(1 << 24), b.read(1 << 24)
                assert x == y, name
                if not x:
                    break

def compress_pair(source, rounds, peer_command):
    ours_zip, peer_zip = os.path.join(work, "ours.zip"), os.path.join(work, "peer.zip")
    files = sorted(os.listdir(source))
    result = paired(rounds,
                    lambda: timed(lambda: clear(ours_zip), [bench, "compress", source, ours_zip]),
                    lambda: timed(lambda: clear(peer_zip), peer_command(peer_zip, files), cwd=source))
    return result, ours_zip, peer_zip

def extract_pairs(source, archive, rounds, label):
    o, p = os.path.join(work, "x_ours"), os.path.join(work, "x_peer")
    ours = lambda: timed(fresh_folder(o), [bench, "extract", archive, o])
    report(f"{label} extract", "bsdtar -xf",
           paired(rounds, ours, lambda: timed(fresh_folder(p), ["bsdtar", "-xf", archive, "-C", p])))
    same_files(source, o)
    same_files(source, p)
    report(f"{label} extract", "unzip -q",
           paired(rounds, ours, lambda: timed(fresh_folder(p), ["unzip", "-q", archive, "-d", p])))
    clear(o)
    clear(p)

def sizes(label, ours_zip, peer_zip):
    a, b = os.path.getsize(ours_zip), os.path.getsize(peer_zip)
    print(f"{label} archive: ours {a} bytes, zip -9 {b} bytes, ratio {a / b:.4f}", flush=True)

# Large entries are deflated on as many threads as the run may use (taskset
# narrows it).
print(f"cores {os.cpu_count()}, this run may use {len(os.sched_getaffinity(0))}, "
      f"load {load():.1f}", flush=True)

if "small" in cases:
    source = folder_of("small", 20000, lambda: text(1024))
    result, ours_zip, peer_zip = compress_pair(
        source, 5, lambda out, files: ["zip", "-r", "-9", "-q", out, "."])
    report("20,000 x 1 KiB compress", "zip -r -9", result)
    o, p = os.path.join(work, "x_ours"), os.path.join(work, "x_peer")
    report("20,000 x 1 KiB extract", "unzip -q", paired(
        5, lambda: timed(fresh_folder(o), [bench, "extract", ours_zip, o]),
        lambda: timed(fresh_folder(p), ["unzip", "-q", ours_zip, "-d", p])))
    same_files(source, o)
    for path in (source, o, p, ours_zip, peer_zip):
        clear(path)

if "linear" in cases:
    costs = {}
    for n in (1000, 8000):
        source = folder_of(f"n{n}", n, lambda: text(512))
        result, ours_zip, peer_zip = compress_pair(
            source, 5, lambda out, files: ["zip", "-r", "-9", "-q", out, "."])
        report(f"{n:,} x 512 B compress", "zip -r -9", result)
        costs[n] = result[0]
        for path in (source, ours_zip, peer_zip):
            clear(path)
    print(f"8,000 / 1,000 entries: ours cost {costs[8000] / costs[1000]:.2f} times (at most 9)",
          flush=True)

if "mib" in cases:
    source = folder_of("mib", 200, lambda: mixed(1 << 20))
    result, ours_zip, peer_zip = compress_pair(
        source, 3, lambda out, files: ["zip", "-9", "-q", out] + files)
    report("200 x 1 MiB compress", "zip -9", result)
    sizes("200 x 1 MiB", ours_zip, peer_zip)
    extract_pairs(source, ours_zip, 3, "200 x 1 MiB")
    for path in (source, ours_zip, peer_zip):
        clear(path)

if "gib" in cases:
    source = os.path.join(work, "gib")
    os.mkdir(source)
    # 64 MiB of the mix, 16 times: deflate's window of 32 KiB never sees the repetition.
    block = mixed(64 << 20)
    with open(os.path.join(source, "big.dat"), "wb") as f:
        for _ in range(16):
            f.write(block)
    del block
    result, ours_zip, peer_zip = compress_pair(
        source, 3, lambda out, files: ["zip", "-9", "-q", out] + files)
    report("1 GiB compress", "zip -9", result)
    sizes("1 GiB", ours_zip, peer_zip)
    clear(peer_zip)
    extract_pairs(source, ours_zip, 3, "1 GiB")
PY
