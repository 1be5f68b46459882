#!/usr/bin/env bash
# Times copyURI and getString beside the peer doing the same work, on
# 127.0.0.1 through a local HTTP server, in a throwaway profile:
#   bench/transfer_vs_curl.sh [build folder] [copy MiB, 512] [text MiB, 256] [rounds, 5]
# Each round runs ours and the peer's in turn (the order swapped every
# round): copyURI from HTTP to a file against `curl -o`, copyURI of the file
# to HTTP against `curl -T`, getString of a local text against `cat` and of
# the same text served over HTTP against `curl`, both printing it into a
# file. Prints the median times, the median pair ratio (ours / peer, at most
# 1.05 for copies and 3.0 for texts is the goal), our peak resident memory
# (for a text, as a multiple of its size: at most 3.2) and the load average.
set -euo pipefail

build=$(realpath "${1:-build}")
copy_mib=${2:-512}
text_mib=${3:-256}
rounds=${4:-5}
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transfer-bench-XXXXXX")
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
server=""
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
use_scratch_profiles
export VARNOCK_UI=none
mkdir -p "$work/served"

head -c $((copy_mib * 1048576)) /dev/urandom >"$work/served/big"
# Lines of ASCII text (Base64), and as much UTF-8 with Cyrillic words among
# ASCII ones, well formed to its last octet.
python3 - "$work/served" $((text_mib * 1048576)) <<'PY'
import base64, os, random, sys
random.seed(1)
words = ["подпись ", "документ ", "сертификат\n", "signature ", "GOST R 34.10-2012 ", "данные\n"]
lines = {"ascii.txt": base64.encodebytes(os.urandom(57 * 4096)),
         "utf8.txt": "".join(random.choice(words) for _ in range(4096)).encode()}
for name, line in lines.items():
    with open(os.path.join(sys.argv[1], name), "wb") as out:
        left = int(sys.argv[2])
        while left >= len(line):
            out.write(line)
            left -= len(line)
        out.write(b"x" * left)
PY

# GET serves the folder's files; POST reads the body and throws it away.
cat >"$work/server.py" <<'PY'
import http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         lambda *a: Handler(*a, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
PY
coproc SERVER { exec python3 "$work/server.py" "$work/served"; }
server=$SERVER_PID
read -r port <&"${SERVER[0]}"
origin=http://127.0.0.1:$port

run_to() {  # runs the command after the file named $1 with its output into that file
  local out=$1
  shift
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >"$out"
  tail -1 "$work/time"
}

# compare NAME OUR_MiB_OF_TEXT -- PEER... -- OURS...: the case's rounds and
# its line of figures. The memory multiple is printed when a text size is
# given (0 for none).
compare() {
  local name=$1 text_size=$2
  shift 3
  local peer=() ours=()
  while [[ $1 != -- ]]; do peer+=("$1"); shift; done
  shift
  ours=("$@")
  local peer_times=() our_times=() ratios=() peak=0 p o kib
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2)); then
      read -r o kib < <(run_to "$work/ours.out" "${ours[@]}")
      read -r p _ < <(run_to "$work/peer.out" "${peer[@]}")
    else
      read -r p _ < <(run_to "$work/peer.out" "${peer[@]}")
      read -r o kib < <(run_to "$work/ours.out" "${ours[@]}")
    fi
    peer_times+=("$p")
    our_times+=("$o")
    ratios+=("$(awk "BEGIN{printf \"%.3f\", $o / ($p > 0 ? $p : 0.01)}")")
    ((kib > peak)) && peak=$kib
  done
  local memory="peak ${peak} KiB"
  if ((text_size > 0)); then
    memory+=$(awk "BEGIN{printf \" (%.2f x the text)\", $peak / $text_size}")
  fi
  printf '%-40s peer %5.2f s, ours %5.2f s, ratio %.2f, %s, load %s\n' "$name" \
    "$(median "${peer_times[@]}")" "$(median "${our_times[@]}")" "$(median "${ratios[@]}")" \
    "$memory" "$(load_average)"
}

# copyURI prints nothing; the copies land in $work/copy.*.
compare "copyURI from HTTP / curl -o" 0 -- \
  curl -sf -o "$work/copy.peer" "$origin/big" -- \
  "$varnock" call helper copyURI "$origin/big" "$work/copy.ours"
cmp -s "$work/served/big" "$work/copy.ours" || { echo "the fetched copy differs" >&2; exit 1; }
# -T streams the file, as --data-binary would not.
compare "copyURI to HTTP / curl -T" 0 -- \
  curl -sf -X POST -T "$work/copy.ours" -H 'Expect:' "$origin/in" -- \
  "$varnock" call helper copyURI "$work/copy.ours" "$origin/in"

text_kib=$((text_mib * 1024))
for text in ascii utf8; do
  compare "getString of the $text file / cat" "$text_kib" -- \
    cat "$work/served/$text.txt" -- \
    "$varnock" call helper getString "$work/served/$text.txt"
  # The host ends what it prints with a line break.
  head -c -1 "$work/ours.out" | cmp -s - "$work/served/$text.txt" ||
    { echo "getString's $text text differs" >&2; exit 1; }
done
compare "getString of the ascii body / curl" "$text_kib" -- \
  curl -sf "$origin/ascii.txt" -- \
  "$varnock" call helper getString "$origin/ascii.txt"
head -c -1 "$work/ours.out" | cmp -s - "$work/served/ascii.txt" ||
  { echo "getString's body differs" >&2; exit 1; }
echo "copies of ${copy_mib} MiB, texts of ${text_mib} MiB, $rounds rounds"
