#!/usr/bin/env bash
# The bash completion of varnock, with the two functions of bash-completion
# it uses stood in for: commands, options, profile words, and the uids of a
# store read from a throwaway profile.
# Usage: completion_test.sh COMPLETION_SCRIPT   (VARNOCK_BUILD_DIR set)
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnock-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export VARNOCK_USER_PROFILE=$scratch/user VARNOCK_MACHINE_PROFILE=$scratch/machine
export XDG_DATA_HOME=$scratch/data HOME=$scratch/home TMPDIR=$scratch
export PATH=$VARNOCK_BUILD_DIR/bin:$PATH

_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=(FILES); }
# shellcheck source=/dev/null
source "$1"

failures=0
expect() {
    local wanted=$1
    shift
    COMP_WORDS=(varnock "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _varnock
    local got="${COMPREPLY[*]}"
    if [[ $got != "$wanted" ]]; then
        printf 'varnock %s<TAB>: got "%s", wanted "%s"\n' "$*" "$got" "$wanted"
        failures=$((failures + 1))
    fi
}

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Completion -days 2 \
    -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
varnock profile import MY "$scratch/cert.pem" >/dev/null || exit 1
uid=$(varnock profile list MY | cut -f1)

expect "sign stamp" s
expect "verify" ver
expect "--no-validate" sign doc.txt --no
expect "--no-revocation --root-check --json" verify --
expect "FILES" verify doc
expect "#$uid" sign doc.txt --cert ""
expect "#$uid" encrypt doc.txt --to ""
expect "import import-pfx import-crl" profile im
expect "MY" profile list M
expect "MY" profile list --machine M
expect "$uid" profile export MY ""
expect "get set delete" profile reg ""
expect "signer" describe sig
exit $((failures != 0))
