#!/usr/bin/env bats
bats_require_minimum_version 1.5.0
# The delivered files: what installs, what the release archive holds, and
# the man page.  ctest sets SABLONA_BUILD_DIR and SABLONA_SOURCE_DIR.

setup() {
    if [[ ! -d ${SABLONA_BUILD_DIR:-} || ! -d ${SABLONA_SOURCE_DIR:-} ]]; then
        echo "SABLONA_BUILD_DIR and SABLONA_SOURCE_DIR must name the build and source trees" >&2
        return 1
    fi
    cd "$BATS_TEST_TMPDIR" || return 1
}

@test "install puts the executable and the man page under the prefix, inside DESTDIR" {
    DESTDIR=$PWD/root cmake --install "$SABLONA_BUILD_DIR" --prefix /opt/sablona
    [[ -x root/opt/sablona/bin/sablona ]]
    [[ -f root/opt/sablona/share/man/man1/sablona.1 ]]
    [[ ! -e /opt/sablona ]]
    run root/opt/sablona/bin/sablona <<<'o:o ::: o:o'
    [[ $output == 4 ]]
}

@test "the release archive holds the executable, the man page and the README" {
    cpack -G TGZ --config "$SABLONA_BUILD_DIR/CPackConfig.cmake" -B "$PWD/pkg" >/dev/null
    local archives=(pkg/sablona-*.tar.gz)
    [[ -f ${archives[0]} ]]
    run tar -tzf "${archives[0]}"
    [[ $output == *"/bin/sablona"* ]]
    [[ $output == *"/share/man/man1/sablona.1"* ]]
    [[ $output == *"/README.md"* ]]
}

@test "the man page formats without a warning" {
    command -v groff >/dev/null || skip "groff is not installed (apt-get install groff-base)"
    run --separate-stderr groff -man -ww -z "$SABLONA_SOURCE_DIR/sablona.1"
    [[ $status -eq 0 && -z $stderr ]]
}
