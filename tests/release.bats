#!/usr/bin/env bats
# What a release holds, made by packaging/release from two clones of the
# source tree.  ctest sets SABLONA_SOURCE_DIR and SABLONA_BUILD_DIR; the
# release is built from the committed source, whatever the build under test.

bats_require_minimum_version 1.5.0

setup_file() {
    if [[ ${SABLONA_SANITIZE:-0} == 1 ]]; then
        export SKIP_ALL="packaging/release builds its own release build; the release build's tests run this suite"
        return 0
    fi
    local tool
    for tool in git file lintian dpkg-deb; do
        command -v "$tool" >/dev/null ||
            { echo "$tool is needed (apt-get install git file lintian)" >&2; return 1; }
    done
    git -C "${SABLONA_SOURCE_DIR:?}" rev-parse --git-dir >/dev/null ||
        { echo "the source tree is no git clone: nothing committed to release" >&2; return 1; }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${SABLONA_BUILD_DIR:?}/CMakeCache.txt")
    [[ -n $version ]] || { echo "no project version in the build's cache" >&2; return 1; }
    export version
    export one=$BATS_FILE_TMPDIR/one/sablona
    git clone -q "$SABLONA_SOURCE_DIR" "$one"
    "$one/packaging/release" >"$BATS_FILE_TMPDIR/release.log" 2>&1 ||
        { cat "$BATS_FILE_TMPDIR/release.log" >&2; return 1; }
}

setup() {
    [[ -z ${SKIP_ALL:-} ]] || skip "$SKIP_ALL"
    cd "$BATS_TEST_TMPDIR" || return 1
}

load files

@test "a release is the two archives and the package, and SHA256SUMS verifies them" {
    run files "$one/dist"
    [[ $output == "SHA256SUMS
sablona-$version-Linux.tar.gz
sablona-$version.tar.gz
sablona_${version}_amd64.deb" ]]
    run --separate-stderr bash -c "cd '$one/dist' && sha256sum -c SHA256SUMS"
    [[ $status -eq 0 && $(grep -c ': OK$' <<<"$output") -eq 3 ]]
}

@test "the binary archive holds a static stripped executable that answers, the man page and the docs" {
    tar -xzf "$one/dist/sablona-$version-Linux.tar.gz"
    run files "sablona-$version-Linux"
    [[ $output == "bin/sablona
share/doc/sablona/LICENSE
share/doc/sablona/README.md
share/man/man1/sablona.1" ]]
    run file -b "sablona-$version-Linux/bin/sablona"
    [[ $output == *"statically linked"* && $output == *", stripped"* ]]
    run "sablona-$version-Linux/bin/sablona" <<<'::o ::: o::'
    [[ $output == 2 ]]
}

@test "the source archive holds exactly the committed files under sablona-VERSION/" {
    tar -tzf "$one/dist/sablona-$version.tar.gz" | grep -v '/$' | LC_ALL=C sort >listed
    git -C "$one" ls-files | sed "s|^|sablona-$version/|" | LC_ALL=C sort >committed
    diff committed listed
}

@test "the Debian package installs the executable, the man page, copyright and changelog under /usr" {
    local deb=$one/dist/sablona_${version}_amd64.deb
    run dpkg-deb -f "$deb" Package Version Architecture Section
    [[ $output == "Package: sablona
Version: $version
Architecture: amd64
Section: utils" ]]
    dpkg-deb -x "$deb" root
    run files root
    [[ $output == "usr/bin/sablona
usr/share/doc/sablona/README.md
usr/share/doc/sablona/changelog.gz
usr/share/doc/sablona/copyright
usr/share/lintian/overrides/sablona
usr/share/man/man1/sablona.1.gz" ]]
    run root/usr/bin/sablona <<<'o:o :o: o:o'
    [[ $output == 5 ]]
    run zcat root/usr/share/man/man1/sablona.1.gz
    [[ $output == "$(cat "$one/sablona.1")" ]]
    grep -qx 'License: Expat' root/usr/share/doc/sablona/copyright
}

@test "the Debian changelog's latest version is the project's version" {
    run sed -n '1s/^sablona (\([^)]*\)).*/\1/p' "$one/packaging/debian/changelog"
    [[ $output == "$version" ]]
}

@test "lintian reports nothing about the package but its one override" {
    run --separate-stderr lintian --fail-on error,warning -EvIL +pedantic \
        "$one/dist/sablona_${version}_amd64.deb"
    echo "$output"
    [[ $status -eq 0 && -z $output ]]
}

@test "a release made in another clone, elsewhere, later and with another umask has the same bytes" {
    local two=$BATS_TEST_TMPDIR/elsewhere/sablona
    git clone -q "$SABLONA_SOURCE_DIR" "$two"
    sleep 1
    (umask 077 && "$two/packaging/release" >/dev/null)
    cmp "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"
}
