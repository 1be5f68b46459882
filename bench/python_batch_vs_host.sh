#!/usr/bin/env bash
# Signs 1,000 small files through one signer object of the Python module in
# one process (beforeBatchSigning, batchSign, afterBatchSigning) beside
# 1,000 `varnock call signer signFile` processes, in a throwaway profile:
#   bench/python_batch_vs_host.sh [build folder] [files]
# Prints both wall times and the ratio (the processes' time over the
# module's; at least 5 is the goal).
set -euo pipefail

build=$(realpath "${1:-build}")
count=${2:-1000}
varnock=$build/bin/varnock
[[ -x $varnock && -d $build/lib/python3/dist-packages ]] || { echo "build first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/python-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
use_scratch_profiles
export VARNOCK_UI=none
mkdir -p "$work/docs"
make_gost_signer
signer="#$("$varnock" profile list MY | cut -f1)"
for ((i = 0; i < count; i++)); do printf 'document %d\n' "$i" >"$work/docs/$i.txt"; done

seconds() { date +%s.%N; }
start=$(seconds)
PYTHONPATH=$build/lib/python3/dist-packages /usr/bin/python3 - "$signer" "$work/docs" "$count" <<'PY'
import sys
import varnock

signer_id, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
signer = varnock.create("signer")
signer.beforeBatchSigning(signer_id, False)
for number in range(count):
    failure = signer.batchSign(signer_id, f"{folder}/{number}.txt", f"{folder}/{number}.py.sig")
    if failure:
        sys.exit(failure)
signer.afterBatchSigning(signer_id)
PY
module=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')

start=$(seconds)
for ((i = 0; i < count; i++)); do
  "$varnock" call signer signFile "$work/docs/$i.txt" "$work/docs/$i.host.sig" "$signer" False >/dev/null
done
processes=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')

printf 'files: %d\n' "$count"
printf 'python module, one signer: %.2f s\n' "$module"
printf 'varnock call processes:    %.2f s\n' "$processes"
printf 'ratio (processes / module): %.1f (goal: at least 5)\n' "$(awk -v p="$processes" -v m="$module" 'BEGIN { print p / m }')"
