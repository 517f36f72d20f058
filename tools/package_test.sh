#!/usr/bin/env bash
# What a sysop's own build and the Debian package must do, checked from the source tree:
#
#  - a plain optimised build (CMake, Release, g++, no preset, so warnings stay warnings) builds
#    everything and its tests pass;
#  - clang's Release build has no warning at all (warnings are errors there);
#  - the manual page renders without a warning, also as `man ./docs/parcelon.1`;
#  - `cmake --install` puts exactly the binary, the manual page, the protocol batch files and
#    the documents under the prefix (a plain build's /usr/local), and nothing elsewhere;
#  - `cpack -G DEB` in that same build makes a package with the same files under /usr and
#    nowhere else, and its library dependencies; the door in it names its own documents'
#    directory in --help. The package installs with dpkg, runs as `parcelon --version` from
#    where it was installed, and removes cleanly. This step changes the system, so it runs only in CI (CI=true) or when asked:
#
#   tools/package_test.sh [--install-package]
#
# Builds in build/release and build/clang-release. The Release build's tests run in the
# background while clang builds (tools/suite.sh); their output follows at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/suite.sh
install_package=false
case ${1:-} in
--install-package) install_package=true ;;
"") [ "${CI:-}" = true ] && install_package=true ;;
*)
    echo "usage: $0 [--install-package]" >&2
    exit 2
    ;;
esac
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

fail() {
    echo "package test: $*" >&2
    exit 1
}

echo "== Release build with g++, as a sysop builds it"
release="$root/build/release"
# No prefix given: the package must come out under /usr all the same.
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -UCMAKE_INSTALL_PREFIX \
    >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$release/CMakeCache.txt")
[ "$prefix" = /usr/local ] || fail "a plain build's prefix is $prefix, not /usr/local"
cmake --build "$release" -j "$jobs"
suite_start ctest-release ctest --test-dir "$release" -j "$(suite_jobs)" --output-on-failure
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $release/CMakeCache.txt"

echo "== Release build with clang, warnings as errors"
clang_release="$root/build/clang-release"
cmake -S "$root" -B "$clang_release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$clang_release" -j "$jobs"

echo "== Manual page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l docs/parcelon.1 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "docs/parcelon.1: $warnings"
LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=80 man ./docs/parcelon.1 | grep -q '^ *parcelon - ' ||
    fail "man ./docs/parcelon.1 shows no NAME line"

# The files an installation holds, relative to the prefix, one a line, sorted.
expected_files() {
    {
        echo bin/parcelon
        echo share/man/man1/parcelon.1
        for file in demo/protocols/*.BAT; do
            echo "share/parcelon/protocols/${file##*/}"
        done
        echo share/doc/parcelon/README.md
        for file in docs/*.md; do
            [ "${file##*/}" = ARCHITECTURE.md ] || echo "share/doc/parcelon/${file##*/}"
        done
    } | LC_ALL=C sort
}
expected=$(expected_files)

# Checks an installation in the tree DIR, with PREFIX (/usr/local, /usr) inside it: exactly
# the expected files under the prefix and nothing anywhere else in the tree, the programs
# executable, the door naming the documents' directory beside it in --help.
check_installation() {
    local dir=$1 prefix=$2 what=$3 found want
    want=$(sed "s|^|${prefix#/}/|" <<<"$expected")
    found=$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    [ "$found" = "$want" ] ||
        fail "$what holds other files than expected:"$'\n'"$(diff <(echo "$want") \
            <(echo "$found") || true)"
    while read -r file; do
        case $file in
        bin/* | *.BAT) [ -x "$dir$prefix/$file" ] || fail "$what: $file is not executable" ;;
        esac
    done <<<"$expected"
    "$dir$prefix/bin/parcelon" --help | grep -qxF "  $dir$prefix/share/doc/parcelon" ||
        fail "$what: --help does not name $dir$prefix/share/doc/parcelon"
}

echo "== cmake --install"
stage=$(mktemp -d)
installed=false
cleanup() {
    suite_stop
    rm -rf -- "$stage"
    if [ "$installed" = true ]; then
        $sudo dpkg --purge parcelon >/dev/null || true
    fi
}
trap cleanup EXIT
DESTDIR="$stage/install" cmake --install "$release" >/dev/null
check_installation "$stage/install" "$prefix" "cmake --install"
[ "$("$stage/install$prefix/bin/parcelon" --version)" = "parcelon $version" ] ||
    fail "the installed door does not say it is version $version"

echo "== cpack -G DEB"
rm -f -- "$release"/parcelon_*.deb
(cd "$release" && cpack -G DEB >/dev/null)
debs=("$release"/parcelon_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no parcelon_${version}_*.deb in $release"
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Depends Recommends
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libncursesw6 libstdc++6; do
    [[ $depends == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done
dpkg-deb --extract "$deb" "$stage/package"
check_installation "$stage/package" /usr "the package"
# Directories too: a /usr/local left empty in the package would be dpkg's to remove.
stray=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -vE '^\./(usr/)?$' |
    grep -vE '^\./usr/(bin|share)/' || true)
[ -z "$stray" ] || fail "the package holds paths outside /usr/bin and /usr/share:"$'\n'"$stray"

if [ "$install_package" != true ]; then
    echo "== dpkg -i skipped (it changes the system): CI=true or --install-package runs it"
    suite_wait
    exit 0
fi
echo "== dpkg -i, parcelon --version, dpkg --purge"
if dpkg-query -W -f='${Status}' parcelon 2>/dev/null | grep -q "ok installed"; then
    fail "a parcelon package is installed on this machine already; not replacing it"
fi
installed=true
$sudo dpkg -i "$deb"
[ "$(command -v parcelon)" = /usr/bin/parcelon ] || fail "parcelon is not /usr/bin/parcelon on PATH"
[ "$(/usr/bin/parcelon --version)" = "parcelon $version" ] ||
    fail "/usr/bin/parcelon does not say it is version $version"
/usr/bin/parcelon --help | grep -qxF "  /usr/share/doc/parcelon" ||
    fail "/usr/bin/parcelon --help does not name /usr/share/doc/parcelon"
# Slim container images tell dpkg to leave out manual pages (path-exclude).
if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
    echo "dpkg leaves out manual pages on this machine; man -w parcelon not tried"
else
    [ "$(man -w parcelon)" = /usr/share/man/man1/parcelon.1 ] ||
        fail "man -w parcelon does not find /usr/share/man/man1/parcelon.1"
fi
$sudo dpkg --purge parcelon
installed=false
while read -r file; do
    [ ! -e "/usr/$file" ] || fail "/usr/$file is still there after dpkg --purge"
done <<<"$expected"
for dir in /usr/share/parcelon /usr/share/doc/parcelon; do
    [ ! -e "$dir" ] || fail "$dir is still there after dpkg --purge"
done
echo "== package installed, run and removed"
suite_wait
