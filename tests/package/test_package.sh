#!/usr/bin/env bash
# Usage: test_package.sh BUILD_DIR SOURCE_DIR
# Exit 0 passed, 1 failed, 77 skipped (with the reason on standard output).
set -uo pipefail
build=$1
src=$2
fail=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

for tool in dpkg-deb cpack; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; echo "FAIL cpack"; exit 1
fi
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL no package made"; exit 1; }
echo "package: $(basename "$deb")"

check "package fields" bash -c "dpkg-deb -f '$deb' Package Section Maintainer Depends | grep -q '^Package: kvtio' &&
    dpkg-deb -f '$deb' Section | grep -qx electronics &&
    dpkg-deb -f '$deb' Depends | grep -q libqt6core6"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kvtio usr/bin/kvtio-cli usr/bin/kvtio-sim \
         usr/share/applications/org.kvtio.kvtio.desktop usr/share/metainfo/org.kvtio.kvtio.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/kvtio.svg usr/share/icons/hicolor/48x48/apps/kvtio.png \
         usr/share/man/man1/kvtio.1.gz usr/share/man/man1/kvtio-cli.1.gz usr/share/man/man1/kvtio-sim.1.gz \
         usr/share/bash-completion/completions/kvtio-cli usr/share/doc/kvtio/copyright; do
    check "installs /$f" test -s "$root/$f"
done

check "unpacked kvtio-cli --help runs" bash -c "'$root/usr/bin/kvtio-cli' --help | grep -q 'Commands:'"
check "unpacked kvtio-sim --help runs" bash -c "'$root/usr/bin/kvtio-sim' --help | grep -q 'Usage: kvtio-sim'"
check "kvtio-cli manual page names the capability" bash -c "zcat '$root/usr/share/man/man1/kvtio-cli.1.gz' | grep -q cap_net_bind_service"
check "kvtio manual page names the capability" bash -c "zcat '$root/usr/share/man/man1/kvtio.1.gz' | grep -q cap_net_bind_service"

if command -v desktop-file-validate >/dev/null; then
    check "desktop entry is valid" desktop-file-validate "$root/usr/share/applications/org.kvtio.kvtio.desktop"
else
    echo "skip desktop-file-validate: not installed"
fi
if command -v appstreamcli >/dev/null; then
    check "metainfo is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/org.kvtio.kvtio.metainfo.xml"
else
    echo "skip appstreamcli: not installed"
fi
if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
    cat "$work/lintian.log"
    check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian.log'"
else
    echo "skip lintian: not installed"
fi

# The completion offers the commands the program's own help lists.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    out=$(PATH="$root/usr/bin:$PATH" bash -c "
        source /usr/share/bash-completion/bash_completion
        source '$root/usr/share/bash-completion/completions/kvtio-cli'
        COMP_WORDS=(kvtio-cli --tcp 127.0.0.1 re); COMP_CWORD=3; COMP_LINE='kvtio-cli --tcp 127.0.0.1 re'; COMP_POINT=\${#COMP_LINE}
        _kvtio_cli; echo \"\${COMPREPLY[*]}\"
        COMP_WORDS=(kvtio-cli --mo); COMP_CWORD=1; COMP_LINE='kvtio-cli --mo'; COMP_POINT=\${#COMP_LINE}
        _kvtio_cli; echo \"\${COMPREPLY[*]}\"")
    check "completion offers the read command" bash -c "sed -n 1p <<<'$out' | grep -qw read"
    check "completion offers --model" bash -c "sed -n 2p <<<'$out' | grep -qw -- --model"
else
    echo "skip completion: bash-completion is not installed"
fi

[ $fail -eq 0 ] && echo "package test passed" || echo "package test failed"
exit $fail
