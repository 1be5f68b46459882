# Shared by the benchmark scripts: sourced, never run. Expects $work to be the
# script's scratch folder.

# Points the profiles, the home and OpenSSL's engine configuration into $work,
# so that a benchmark never touches the real ones.
use_scratch_profiles() {
  export VARNOCK_USER_PROFILE=$work/user VARNOCK_MACHINE_PROFILE=$work/machine
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$VARNOCK_USER_PROFILE" "$VARNOCK_MACHINE_PROFILE" "$XDG_DATA_HOME" "$HOME"
  printf 'openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\ndefault_algorithms = ALL\n' \
    >"$work/gost.cnf"
  export OPENSSL_CONF=$work/gost.cnf
}

# A GOST R 34.10-2012 signer in the scratch profile: $work/ca.pem (among the
# trusted roots) issued $work/signer.pem, whose key ($work/signer.key) is
# imported with it into the personal store. Expects $varnock to be the host.
make_gost_signer() {
  openssl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/ca.key"
  openssl req -x509 -new -key "$work/ca.key" -subj "/CN=Bench CA" -days 3 -out "$work/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/signer.key"
  openssl req -new -key "$work/signer.key" -subj "/CN=Bench signer" -out "$work/signer.csr"
  openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -out "$work/signer.pem" 2>/dev/null
  printf 'bench\n' >"$work/password"
  openssl pkcs12 -export -in "$work/signer.pem" -inkey "$work/signer.key" \
    -passout file:"$work/password" -out "$work/signer.pfx"
  "$varnock" profile import ROOT "$work/ca.pem" >/dev/null
  "$varnock" profile import-pfx --password-file "$work/password" "$work/signer.pfx" >/dev/null
}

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

timed() {  # the wall time in seconds and the peak memory in KiB of one run
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null
  tail -1 "$work/time"
}

median() {  # the median of the numbers given
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_average() {  # the one-minute load average
  cut -d' ' -f1 /proc/loadavg
}
