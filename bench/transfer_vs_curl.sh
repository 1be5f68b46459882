#!/usr/bin/env bash
# Times copyURI of a large file from a local HTTP server to a path and from
# that path back to the server, beside curl doing the same, on 127.0.0.1:
#   bench/transfer_vs_curl.sh [build folder] [size in MiB, default 1024]
# Prints the best of three wall times of each, the ratios (curl's time over
# ours) and the peak resident memory of ours (under 64 MiB is the goal both
# ways).
set -euo pipefail

build=$(realpath "${1:-build}")
size_mib=${2:-1024}
varnock=$build/bin/varnock
[[ -x $varnock ]] || { echo "build the host first: cmake --build ${1:-build}" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transfer-bench-XXXXXX")
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
server=""
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
export VARNOCK_USER_PROFILE=$work/user VARNOCK_MACHINE_PROFILE=$work/machine
export XDG_DATA_HOME=$work/data HOME=$work/home VARNOCK_UI=none
mkdir -p "$VARNOCK_USER_PROFILE" "$VARNOCK_MACHINE_PROFILE" "$XDG_DATA_HOME" "$HOME" "$work/served"

head -c $((size_mib * 1048576)) /dev/urandom >"$work/served/big"

# GET serves the folder's files; POST reads the body and throws it away.
cat >"$work/server.py" <<'PY'
import http.server, shutil, sys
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

read -r curl_get _ < <(best curl -sf -o "$work/curl.out" "$origin/big")
read -r our_get get_peak < <(best "$varnock" call helper copyURI "$origin/big" "$work/ours.out")
cmp -s "$work/served/big" "$work/ours.out" || { echo "the fetched copy differs" >&2; exit 1; }
# -T streams the file, as --data-binary would not.
read -r curl_post _ < <(best curl -sf -X POST -T "$work/ours.out" -H 'Expect:' "$origin/in")
read -r our_post post_peak < <(best "$varnock" call helper copyURI "$work/ours.out" "$origin/in")

echo "file: ${size_mib} MiB"
echo "curl GET to a file:         ${curl_get} s"
echo "varnock copyURI from HTTP:  ${our_get} s, peak ${get_peak} KiB"
echo "curl POST of the file:      ${curl_post} s"
echo "varnock copyURI to HTTP:    ${our_post} s, peak ${post_peak} KiB"
awk "BEGIN{printf \"download ratio (curl time / ours): %.2f\n\", $curl_get / $our_get}"
awk "BEGIN{printf \"upload ratio (curl time / ours): %.2f\n\", $curl_post / $our_post}"
