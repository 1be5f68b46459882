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
LD_PRELOAD=${VARNOCK_PYTHON_PRELOAD:-} ASAN_OPTIONS=${VARNOCK_PYTHON_PRELOAD:+detect_leaks=0} \
  PYTHONPATH=$(dirname "${modules[0]}") /usr/bin/python3 -c \
  'import varnock, sys; sys.exit(varnock.__file__.startswith(sys.argv[1]) is False or varnock.create("helper") is None)' \
  "$work/root"
echo "$classes"
