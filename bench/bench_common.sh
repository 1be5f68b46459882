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
