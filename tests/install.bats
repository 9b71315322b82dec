#!/usr/bin/env bats
bats_require_minimum_version 1.5.0
# The delivered files: what installs, and the man page.  ctest sets
# SABLONA_BUILD_DIR and SABLONA_SOURCE_DIR.

setup() {
    if [[ ! -d ${SABLONA_BUILD_DIR:-} || ! -d ${SABLONA_SOURCE_DIR:-} ]]; then
        echo "SABLONA_BUILD_DIR and SABLONA_SOURCE_DIR must name the build and source trees" >&2
        return 1
    fi
    cd "$BATS_TEST_TMPDIR" || return 1
}

load helpers

@test "install puts exactly the executable, the man page and the docs under the prefix, inside DESTDIR" {
    DESTDIR=$PWD/root cmake --install "$SABLONA_BUILD_DIR" --prefix /usr/local >/dev/null
    run files root
    [[ $output == "usr/local/bin/sablona
usr/local/share/doc/sablona/LICENSE
usr/local/share/doc/sablona/README.md
usr/local/share/man/man1/sablona.1" ]]
    run answer root/usr/local/bin/sablona <<<'o:o ::: o:o'
    [[ $output == 4 ]]
}

@test "the man page formats without a warning from groff" {
    command -v groff >/dev/null || skip "groff is not installed (apt-get install groff-base)"
    run --separate-stderr groff -man -ww -z "$SABLONA_SOURCE_DIR/sablona.1"
    [[ $status -eq 0 && -z $stderr ]]
}

@test "the man page passes mandoc's lint" {
    command -v mandoc >/dev/null || skip "mandoc is not installed (apt-get install mandoc)"
    run mandoc -T lint -W all "$SABLONA_SOURCE_DIR/sablona.1"
    echo "$output"
    [[ $status -eq 0 && -z $output ]]
}

@test "the man page's header and footer name sablona and no other system" {
    local formatter formatted=0
    for formatter in "groff -man -Tascii -P-cbou" "mandoc -T ascii"; do
        command -v "${formatter%% *}" >/dev/null || continue
        # The page's path is an argument, not part of the command, so that
        # any path works, one with a quote in it too.
        # shellcheck disable=SC2016 # expanded by the shell inside
        run bash -c '$1 "$2" | sed "s/.\x08//g" | grep -v "^\$" | sed -n "1p;\$p"' _ "$formatter" \
            "$SABLONA_SOURCE_DIR/sablona.1"
        echo "$formatter: $output"
        [[ $output == "SABLONA(1)"*"General Commands Manual"*$'\n'"sablona"*"SABLONA(1)" ]]
        [[ $output != *BSD* ]]
        formatted=$((formatted + 1))
    done
    ((formatted > 0)) || skip "neither groff nor mandoc is installed (apt-get install groff-base mandoc)"
}
