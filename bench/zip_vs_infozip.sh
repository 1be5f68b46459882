#!/usr/bin/env bash
# Times the zipfile's compress and extract beside Info-ZIP on 200 files of
# 1 MiB of mixed text and binary, deflated at level 9 by both:
#   bench/zip_vs_infozip.sh [build folder]
# Prints the best of three wall times, the ratios (ours / Info-ZIP) and the
# peak resident memory of ours. Needs zip, unzip and python3.
set -euo pipefail

build=${1:-build}
bench=$(realpath "$build")/bin/zip_bench
[[ -x $bench ]] || { echo "build zip_bench first: cmake --build $build --target zip_bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$bench" "$work" <<'PY'
import os, random, resource, shutil, subprocess, sys, time

bench, work = sys.argv[1], sys.argv[2]
source = os.path.join(work, "in")
os.mkdir(source)

# Runs of words and of binary (random bytes, or small values that compress
# somewhat), in files of exactly 1 MiB.
random.seed(1)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(3000)]
for i in range(200):
    out = bytearray()
    while len(out) < 1 << 20:
        if random.random() < 0.5:
            out += (" ".join(random.choices(words, k=random.randint(50, 400))) + "\n").encode()
        else:
            n = random.randint(2000, 30000)
            out += os.urandom(n) if random.random() < 0.5 else bytes(random.choices(range(16), k=n))
    with open(os.path.join(source, f"file{i:03}.dat"), "wb") as f:
        f.write(out[:1 << 20])

def best(prepare, command, cwd=None):
    times = []
    for _ in range(3):
        prepare()
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True)
        times.append(time.perf_counter() - start)
    return min(times)

def fresh(path):
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)
    return prepare

def fresh_folder(path):
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        os.mkdir(path)
    return prepare

ours_zip, info_zip = os.path.join(work, "ours.zip"), os.path.join(work, "info.zip")
files = sorted(os.listdir(source))
ours_c = best(fresh(ours_zip), [bench, "compress", source, ours_zip])
info_c = best(fresh(info_zip), ["zip", "-9", "-q", info_zip] + files, cwd=source)
ours_x = best(fresh_folder(os.path.join(work, "o1")), [bench, "extract", ours_zip, os.path.join(work, "o1")])
info_x = best(fresh_folder(os.path.join(work, "o2")), ["unzip", "-q", ours_zip, "-d", os.path.join(work, "o2")])
for name in files:
    original = open(os.path.join(source, name), "rb").read()
    assert open(os.path.join(work, "o1", name), "rb").read() == original, name
    assert open(os.path.join(work, "o2", name), "rb").read() == original, name

def peak(command):
    # The peak of a child alone: run it through a fresh Python that reports it.
    report = subprocess.run([sys.executable, "-c",
        "import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True); "
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"] + command,
        check=True, capture_output=True, text=True)
    return int(report.stdout.split()[-1])

peak_c = peak([bench, "compress", source, os.path.join(work, "peak.zip")])
fresh_folder(os.path.join(work, "o3"))()
peak_x = peak([bench, "extract", ours_zip, os.path.join(work, "o3")])

print(f"input        {len(files)} files, {sum(os.path.getsize(os.path.join(source, f)) for f in files) >> 20} MiB")
print(f"archive      ours {os.path.getsize(ours_zip)} bytes, Info-ZIP {os.path.getsize(info_zip)} bytes")
print(f"compress     ours {ours_c:.3f} s, zip -9 -q {info_c:.3f} s, ratio {ours_c / info_c:.3f}")
print(f"extract      ours {ours_x:.3f} s, unzip -q {info_x:.3f} s, ratio {ours_x / info_x:.3f}")
print(f"peak memory  compress {peak_c} KiB, extract {peak_x} KiB")
PY
