#!/usr/bin/env bash
# Builds the Debian package from this build folder into a temporary folder,
# lets lintian judge it, unpacks it into a throwaway root and runs the host
# from there in temporary profiles: it must load the unpacked library.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null
debs=("$work"/package/varnock_*_amd64.deb)
deb=${debs[0]}
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
dpkg -x "$deb" "$work/root"

mkdir "$work/tmp"
unset VARNOCK_LIBRARY
export VARNOCK_USER_PROFILE=$work/user VARNOCK_MACHINE_PROFILE=$work/machine
export XDG_DATA_HOME=$work/data TMPDIR=$work/tmp HOME=$work/home
classes=$(LD_DEBUG=files "$work/root/usr/bin/varnock" classes 2>"$work/loads")
grep -q '^signer={' <<<"$classes" || { echo "no signer in: $classes"; exit 1; }
# Both libraries come from the unpacked tree, none from the build folder.
for library in libvarnock.so libvarnock-platform.so; do
  grep -q "calling init: $work/root/.*/$library" "$work/loads" ||
    { echo "$library not loaded from $work/root"; grep "calling init" "$work/loads"; exit 1; }
done
if grep "calling init: $build" "$work/loads"; then exit 1; fi
# The Python module from the unpacked tree loads the unpacked library too.
# A sanitized build names the runtimes the uninstrumented interpreter must preload.
modules=("$work"/root/usr/lib/python3/dist-packages/varnock.*.so)
# Its typed stub lies beside it.
test -s "$(dirname "${modules[0]}")/varnock.pyi" || { echo "no varnock.pyi beside the module"; exit 1; }
LD_PRELOAD=${VARNOCK_PYTHON_PRELOAD:-} ASAN_OPTIONS=${VARNOCK_PYTHON_PRELOAD:+detect_leaks=0} \
  PYTHONPATH=$(dirname "${modules[0]}") /usr/bin/python3 -c \
  'import varnock, sys; sys.exit(varnock.__file__.startswith(sys.argv[1]) is False or varnock.create("helper") is None)' \
  "$work/root"

# The unpacked command: its version and the module's are the package's, its completion is where
# bash-completion looks, and its everyday commands give their exit codes.
varnock=$work/root/usr/bin/varnock
version=$(dpkg-deb -f "$deb" Version)
[[ $("$varnock" --version) == "varnock $version" ]] ||
  { echo "varnock --version says $("$varnock" --version), the package $version"; exit 1; }
module_version=$(LD_PRELOAD=${VARNOCK_PYTHON_PRELOAD:-} \
  ASAN_OPTIONS=${VARNOCK_PYTHON_PRELOAD:+detect_leaks=0} PYTHONPATH=$(dirname "${modules[0]}") \
  /usr/bin/python3 -c 'import varnock; print(varnock.__version__)')
[[ $module_version == "$version" ]] ||
  { echo "varnock.__version__ is $module_version, the package $version"; exit 1; }
[[ -f $work/root/usr/share/bash-completion/completions/varnock ]] ||
  { echo "no bash completion in the package"; exit 1; }
# The README's links into docs/ resolve in the installed documentation.
doc=$work/root/usr/share/doc/varnock
for page in $(grep -o '](docs/[^)#]*' "$doc/README.md" | cut -c3-); do
  [[ -f $doc/$page ]] || { echo "the packaged README links $page, which the package lacks"; exit 1; }
done
pki=$work/pki
mkdir "$pki"
printf 'openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\ndefault_algorithms = ALL\n' \
  >"$pki/gost.cnf"
gost_openssl() { OPENSSL_CONF=$pki/gost.cnf openssl "$@" 2>/dev/null; }
gost_openssl req -x509 -newkey gost2012_256 -pkeyopt paramset:A -nodes -subj /CN=Package\ CA \
  -days 30 -addext basicConstraints=critical,CA:TRUE -keyout "$pki/ca.key" -out "$pki/ca.pem"
gost_openssl req -new -newkey gost2012_256 -pkeyopt paramset:A -nodes -subj /CN=Package\ Signer \
  -keyout "$pki/signer.key" -out "$pki/signer.csr"
printf 'keyUsage=digitalSignature,keyEncipherment\n' >"$pki/signer.ext"
gost_openssl x509 -req -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
  -CAcreateserial -days 20 -extfile "$pki/signer.ext" -out "$pki/signer.pem"
printf 'secret\n' >"$pki/password"
gost_openssl pkcs12 -export -in "$pki/signer.pem" -inkey "$pki/signer.key" \
  -passout file:"$pki/password" -out "$pki/signer.pfx"
"$varnock" profile import ROOT "$pki/ca.pem" >/dev/null
"$varnock" profile import-pfx --password-file "$pki/password" "$pki/signer.pfx" >/dev/null
printf 'a document\n' >"$work/doc.txt"
printf 'another document\n' >"$work/other.txt"
expect() {
  local wanted=$1 code=0
  shift
  "$varnock" "$@" >/dev/null 2>&1 || code=$?
  [[ $code == "$wanted" ]] || { echo "varnock $*: exit code $code, not $wanted"; exit 1; }
}
expect 2 sign
expect 3 sign "$work/missing.txt" --no-validate
expect 3 sign "$work/doc.txt"  # no CRL: the revocation status is unknown
expect 0 sign "$work/doc.txt" --no-validate
expect 0 verify --no-revocation "$work/doc.txt" "$work/doc.txt.sig"
expect 1 verify --no-revocation "$work/other.txt" "$work/doc.txt.sig"
expect 3 verify "$work/doc.txt" "$work/doc.txt.sig"
expect 3 verify "$work/doc.txt" "$work/missing.sig"
uid=$("$varnock" profile list MY | cut -f1)
expect 0 encrypt "$work/doc.txt" --to "#$uid" -o "$work/doc.enc"
expect 0 decrypt "$work/doc.enc" -o "$work/doc.out"
cmp "$work/doc.txt" "$work/doc.out"
expect 1 decrypt "$work/doc.txt" -o "$work/none.out"
expect 2 stamp "$work/doc.txt.sig"
echo "$classes"
