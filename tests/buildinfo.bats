#!/usr/bin/env bats
# What packaging/rebuild and packaging/due do with a BUILDINFO that came
# from anywhere, and what packaging/verify accepts as the maintainer's
# signature.  Neither needs a release: each crafted BUILDINFO is the
# fixture tests/buildinfo/BUILDINFO with one line changed, given a valid
# Checksum line, so that the strict reader itself is what stops it.

# Each case's run sets output and status in the case's own subshell.
# shellcheck disable=SC2030,SC2031

bats_require_minimum_version 1.5.0

setup() {
    cd "$BATS_TEST_TMPDIR" || return 1
    top=${SABLONA_SOURCE_DIR:?}
    # Stand-ins for every program a value of BUILDINFO could reach: each
    # notes that it ran, and fails.
    mkdir bin tmp
    local program
    for program in apt-get apt-cache git mmdebstrap rpm rpmbuild gpg gpgv dpkg unshare chroot cmake; do
        printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$program" "$BATS_TEST_TMPDIR" >"bin/$program"
        chmod +x "bin/$program"
    done
    # Every scratch directory of the command under test lies here.
    export TMPDIR=$BATS_TEST_TMPDIR/tmp
}

# summed FILE: FILE with its Checksum line made anew over the lines before.
summed() {
    sed -i '/^Checksum: /d' "$1"
    echo "Checksum: $(sha256sum <"$1" | cut -d ' ' -f 1)" >>"$1"
}

# crafted FIELD VALUE: ./crafted, the fixture with its first line of FIELD
# given VALUE instead (printf's escapes in VALUE are written as they say),
# summed.  Sets line to the number of the first line that differs.
crafted() {
    local field=$1 value
    value=$(printf '%b_' "$2")
    value=${value%_}
    cp "$top/tests/buildinfo/BUILDINFO" crafted
    FIELD=$field VALUE=$value awk 'index($0, ENVIRON["FIELD"] ": ") == 1 && !done {
        printf "%s: %s\n", ENVIRON["FIELD"], ENVIRON["VALUE"]; done = 1; next } 1' \
        "$top/tests/buildinfo/BUILDINFO" >crafted
    summed crafted
    line=$(awk 'NR == FNR { a[NR] = $0; next } a[FNR] != $0 { print FNR; exit }' \
        "$top/tests/buildinfo/BUILDINFO" crafted)
    [[ -n $line ]]
}

# untouched: no stand-in ran, no payload left its marker, and nothing was
# left behind in the scratch directory or written beside it.
untouched() {
    [[ ! -e ran ]] || { echo "ran: $(cat ran)"; return 1; }
    [[ -z $(find . -name 'marker*' -o -name x -o -name escaped) ]] ||
        { echo "a payload wrote: $(find . -name 'marker*' -o -name x -o -name escaped)"; return 1; }
    [[ -z $(ls -A tmp) ]] || { echo "left in TMPDIR: $(ls -A tmp)"; return 1; }
}

@test "the fixture passes the reader, which gives each value it records" {
    cp "$top/tests/buildinfo/BUILDINFO" fixture
    summed fixture
    run bash -c '. "$1/packaging/lib.bash" && buildinfo_read fixture &&
        echo "${bi[Commit]} ${bi[Version]} ${bi[Tag]} ${bi_options[*]} ${bi_arches[*]} ${bi_targets[*]}" &&
        printf "%s" "${bi_fell[s390x]}" "${bi_sysroot[mipsel]}" "${bi_root[bookworm]}" "${bi_linked[wasm32-wasi]}" &&
        echo "${bi_suite[s390x]} ${bi_built_in[windows-x86_64]} ${bi_signed[sablona-1.4.0-1.x86_64.rpm]}" &&
        printf "%s" "$bi_files"' _ "$top"
    echo "$output"
    ((status == 0))
    local sha
    sha=$(printf '78%.0s' {1..32})
    [[ $output == "0123456789abcdef0123456789abcdef01234567 1.4.0 v1.4.0 -DSABLONA_RELEASE_TESTS=OFF amd64 mipsel s390x windows-x86_64 wasm32-wasi
trixie
libc6:mipsel 2.36-9+deb12u13 $(printf '6%.0s' {1..64})
libc6-dev:mipsel 2.36-9+deb12u13 $(printf '7%.0s' {1..64})
libstdc++-12-dev:mipsel 12.2.0-14+deb12u1 $(printf '8%.0s' {1..64})
libgcc-12-dev:mipsel 12.2.0-14+deb12u1 $(printf '9%.0s' {1..64})
linux-libc-dev:mipsel 6.1.158-1 $(printf 'a%.0s' {1..64})
base-files:amd64 12.4+deb12u12
g++-12-mipsel-linux-gnu:amd64 12.2.0-14cross1
libc6-dev-mipsel-cross:all 2.36-8cross1
libc++-19-dev-wasm32 1:19.1.7-3
wasi-libc 0.0~git20250130.5e3b2a6-1
bookworm trixie $sha
$(printf '12%.0s' {1..32}) sablona-1.4.0-1.x86_64.rpm
$(printf '34%.0s' {1..32}) sablona-1.4.0-Linux-x86_64.tar.gz
$(printf '56%.0s' {1..32}) sablona_1.4.0_amd64.deb" ]]
    # A maintainer past ASCII that shows as it reads passes as it is:
    # accents precomposed or combining, Han, and Arabic, right to left with
    # no control to make it so.
    local name
    for name in 'Zoë Ångström' 'Chloe\xcc\x88 Bront\xc3\xab' '张伟' 'محمد علي'; do
        crafted Maintainer "$name <m@example.org>"
        run bash -c '. "$1/packaging/lib.bash" && buildinfo_read crafted && printf "%s\n" "${bi[Maintainer]}"' _ "$top"
        [[ $status -eq 0 && $output == "$(printf '%b' "$name") <m@example.org>" ]] ||
            { echo "$name: expected it read as it is, got $status: $output"; return 1; }
    done
}

# Each row: the field, then the value it is given.  Every one would reach
# a command, a path, rpmbuild's input or the verdict if the reader let it
# by.  $T stands for the case's directory, where a payload would leave
# its marker.
cases=(
    "Sysroot package|-oAPT::Compressor::sh::Binary=/bin/sh 1.0 $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:amd64 -oDir::Cache::pkgcache=\$T/marker $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:amd64=2.41 2.41-1 $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:amd64 2.41-1;touch\$IFS\$T/marker $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:amd64 2.41 -1 $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:arm64 2.41-1 $(printf '1%.0s' {1..64})"
    "Sysroot package|libc6:amd64 2.41-1 $(printf '1%.0s' {1..63})"
    "Sysroot package|libc6:amd64 2.41-1 $(printf 'A%.0s' {1..64})"
    "Commit object|\$(touch \$T/marker)"
    "Commit object|-oX;touch\$IFS\$T/marker"
    "Commit object|dHJlZQ== dHJlZQ=="
    "Root package|bookworm -oDir::State::status=\$T/marker 1.0"
    "Root package|bookworm libc6:amd64 \$(touch \$T/marker)"
    "Root package|bookworm libc6:amd64 2.41-1%(touch \$T/marker)"
    "Root package|trixie libc6:amd64 2.41-1"
    "Root package|bookworm libc6 2.41-1"
    "Linked package|-oAPT::Get::Download=\$T/marker 1.0"
    "Linked package|wasi-libc \`touch \$T/marker\`"
    "Architecture|../../../../\$T/x"
    "Architecture|\$T/x"
    "Architecture|amd64 "
    "Suite|trixie;touch \$T/marker"
    "Suite|sid"
    "Fell back from|../../\$T/x: it is not served"
    "Fell back from|bookworm: it is not served"
    "Fell back from|trixie:"
    "Root|../\$T/x"
    "Root suite|trixie-security; touch \$T/marker"
    "Root suite|trixie Sat, 08 Nov 2025 09:42:35 UTC"
    "Packaging suite|--include=\$T/marker"
    "Built in|trixie bookworm"
    "Commit|--upload-pack=touch \$T/marker"
    "Commit|0123456789ABCDEF0123456789ABCDEF01234567"
    "Commit|0123456789abcdef0123456789abcdef0123456"
    "Source|sablona 1.4.0 \`touch \$T/marker\`"
    "Source|sablona 9.9.9-rc1"
    "Tag|v1.4.0\$(touch \$T/marker)"
    "Tag|HEAD"
    "Source-Date-Epoch|-1"
    "Maintainer|Jane Doe\\r <jane@example.org>"
    "Maintainer|Jane Doe & Sons <jane@example.org>\\nPost-install: touch \$T/marker"
    "Maintainer|Jane Doe"
    "Maintainer|<jane@example.org>"
    "Maintainer|Jane Doe <jane@example.org> <m@example.org>"
    "Maintainer|$(printf 'J%.0s' {1..300}) <jane@example.org>"
    "Maintainer|Jane \\xc2\\x9b2J\\xc2\\x9b31m <jane@example.org>"
    "Maintainer|Jane \\xff\\xfe <jane@example.org>"
    "Maintainer|-oJane <jane@example.org>"
    "Maintainer|Jane <-ojane@example.org>"
    # Bytes that are no UTF-8 as Unicode defines it, though glibc's iconv
    # takes some: U+110000, a 5- and a 6-byte form, a surrogate, an
    # overlong "<".
    "Maintainer|Jane \\xf4\\x90\\x80\\x80 <jane@example.org>"
    "Maintainer|Jane \\xf8\\x88\\x80\\x80\\x80 <jane@example.org>"
    "Maintainer|Jane \\xfc\\x84\\x80\\x80\\x80\\x80 <jane@example.org>"
    "Maintainer|Jane \\xed\\xa0\\x80 <jane@example.org>"
    "Maintainer|Jane \\xc0\\xbcm@example.org <jane@example.org>"
    # Characters that make the name read otherwise than its bytes: a
    # right-to-left override, an isolate, the line and paragraph
    # separators, a zero-width space, a BOM, and the fullwidth <, > and @
    # that would pass for an address.
    "Maintainer|Jane \\xe2\\x80\\xaegro.elpmaxe@m <jane@example.org>"
    "Maintainer|Jane \\xe2\\x81\\xa6Doe\\xe2\\x81\\xa9 <jane@example.org>"
    "Maintainer|Jane\\xe2\\x80\\xa8Essential: yes <jane@example.org>"
    "Maintainer|Jane\\xe2\\x80\\xa9Doe <jane@example.org>"
    "Maintainer|Ja\\xe2\\x80\\x8bne <jane@example.org>"
    "Maintainer|\\xef\\xbb\\xbfJane <jane@example.org>"
    "Maintainer|Jane \\xef\\xbc\\x9cm@example.org <jane@example.org>"
    "Maintainer|Jane m@example.org\\xef\\xbc\\x9e <jane@example.org>"
    "Maintainer|Jane m\\xef\\xbc\\xa0example.org <jane@example.org>"
    # Other forms of < and >, and spaces that show as nothing or as a
    # plain one: small-form brackets, angle quotation marks, a no-break
    # and an ideographic space.
    "Maintainer|Jane \\xef\\xb9\\xa4m@example.org\\xef\\xb9\\xa5 <jane@example.org>"
    "Maintainer|Jane \\xe2\\x80\\xb9m@example.org\\xe2\\x80\\xba <jane@example.org>"
    "Maintainer|Jane\\xc2\\xa0Doe <jane@example.org>"
    "Maintainer|Jane \\xe3\\x80\\x80 <jane@example.org>"
    "Maintainer|Jane\\xe2\\xa0\\x80Doe <jane@example.org>"
    "Maintainer|Ja\\xcd\\x8fne <jane@example.org>"
    "Maintainer|Jane \\xc2\\xabm@example.org\\xc2\\xbb <jane@example.org>"
    "Compiler|g++ \\xc3\\xa9t\\xc3\\xa9"
    "CMake option|-DCMAKE_CXX_COMPILER_LAUNCHER=/bin/sh"
    "CMake option|-DSABLONA_STATIC=ON;touch \$T/marker"
    "CMake option|-DSABLONA_STATIC=on"
    "Compiler|g++ \\033]0;\$(touch \$T/marker)\\007"
    "Compiler|$(printf 'g%.0s' {1..5000})"
    "Compiler| g++"
    "File|$(printf '1%.0s' {1..64}) ../../\$T/escaped"
    "File|$(printf '1%.0s' {1..64}) /etc/passwd"
    "File|$(printf '1%.0s' {1..64}) -rf"
    "File|$(printf '1%.0s' {1..64}) sablona 1.4.0.deb"
    "Signed file|$(printf '1%.0s' {1..64}) \$(touch \$T/marker).rpm"
    "Signed file|$(printf '1%.0s' {1..64}) sablona_1.4.0_amd64.deb"
    "Imports DLL|..\\\\KERNEL32.dll"
    "Executable|$(printf '1%.0s' {1..64}) ../sablona.exe"
    "npm package|../sablona.tgz, os linux, cpu x64: it"
    "Node|v20 \\x7f"
)

# check_refused COMMAND: COMMAND on each crafted BUILDINFO ends with status
# 2 naming the line, having run nothing and written nothing.
check_refused() {
    local row field value failed=0
    for row in "${cases[@]}"; do
        field=${row%%|*} value=${row#*|}
        value=${value//\$T/$BATS_TEST_TMPDIR}
        crafted "$field" "$value"
        run "$@" crafted
        if ((status != 2)) || [[ $output != *"crafted line $line "* ]] || ! untouched; then
            echo "$field: '$value': expected status 2 naming line $line, got $status: $output"
            failed=1
        fi
        rm -f ran
    done
    ((!failed))
}

@test "packaging/rebuild refuses a BUILDINFO whose value breaks its field's grammar, naming the line, before it runs anything" {
    PATH=$BATS_TEST_TMPDIR/bin:$PATH check_refused "$top/packaging/rebuild"
}

@test "packaging/due refuses a BUILDINFO whose value breaks its field's grammar, naming the line, before it runs anything" {
    PATH=$BATS_TEST_TMPDIR/bin:$PATH check_refused "$top/packaging/due"
}

@test "a field unknown, out of its paragraph or given twice, a paragraph given twice, a line cut short or changed is refused" {
    local command inserted=(
        "Post-install: touch $BATS_TEST_TMPDIR/marker"
        "Commit: 0123456789abcdef0123456789abcdef01234567"
        "Suite: trixie"
        "Sysroot package: linux-libc-dev 6.12.57-1 $(printf '5%.0s' {1..64})"
        "Architecture: amd64"
        "File: $(printf '1%.0s' {1..64}) sablona_1.4.0_amd64.deb"
        "no field at all"
        "Sysroot package: libc6 2.41-12+deb13u1 $(printf '1%.0s' {1..64})"
        "Root package: bookworm libc6-dev-mipsel-cross:amd64 2.36-8cross1"
        "Fell back from: bookworm: it is not served"
    )
    local at=(
        '/^Packaging suite: /'
        '/^Security updates: trixie-security$/'
        '/^Suite: trixie$/'
        '/^Sysroot package: linux-libc-dev /'
        '/^Static-Built-Using: gcc-12/'
        '/^File: .* sablona_1.4.0_amd64.deb$/'
        '/^Source: /'
        '/^Sysroot package: libc6:amd64 /'
        '/^Root package: bookworm libc6-dev-mipsel-cross:all /'
        '/^Architecture: amd64$/'
    )
    local i failed=0 expected
    for command in rebuild due; do
        for i in "${!inserted[@]}"; do
            LINE=${inserted[i]} awk "{ print } $(printf '%s' "${at[i]}") && !done { print ENVIRON[\"LINE\"]; done = 1 }" \
                "$top/tests/buildinfo/BUILDINFO" >crafted
            summed crafted
            expected=$(grep -n -x -F -- "${inserted[i]}" crafted | tail -n 1 | cut -d : -f 1)
            PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
            if ((status != 2)) || [[ $output != *"crafted line $expected "* ]] || ! untouched; then
                echo "$command, '${inserted[i]}' after ${at[i]}: expected status 2 naming line $expected, got $status: $output"
                failed=1
            fi
        done
        # A second blank line between two paragraphs, after the first.
        local blank
        blank=$(grep -n -m 1 -x '' "$top/tests/buildinfo/BUILDINFO" | cut -d : -f 1)
        sed "${blank}s/^\$/\n/" "$top/tests/buildinfo/BUILDINFO" >crafted
        summed crafted
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
        [[ $status -eq 2 && $output == *"crafted line $((blank + 1)) ('') is a blank line where none belongs"* ]] ||
            { echo "$command, two blank lines: $output"; failed=1; }
        # Changed after it was summed, or cut short.
        cp "$top/tests/buildinfo/BUILDINFO" crafted
        summed crafted
        sed -i 's/^Suite: trixie$/Suite: bookworm/' crafted
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
        [[ $status -eq 2 && $output == *"cut short or changed"* ]] || { echo "$command changed: $output"; failed=1; }
        head -c -1 crafted >short
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" short
        [[ $status -eq 2 && $output == *"cut short"* ]] || { echo "$command short: $output"; failed=1; }
        printf 'Format: sablona BUILDINFO 2\0\nChecksum: 0\n' >nul
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" nul
        [[ $status -eq 2 && $output == *"nul line 1 holds a control character or a NUL byte"* ]] ||
            { echo "$command NUL: $output"; failed=1; }
        untouched || failed=1
    done
    ((!failed))
}

# A keyring of the case's own, with the maintainer's key, someone else's,
# one that has expired and one that has been revoked; each signs a copy
# of SHA256SUMS in a directory named after it.
signed_by() {
    command -v gpg >/dev/null || skip "gpg is needed to make the keys (apt-get install gnupg)"
    # Debian 13's apt checks its archive with sqv, so gpgv is no longer
    # there by default.
    command -v gpgv >/dev/null || skip "gpgv is needed to check a keyring file's signature (apt-get install gpgv)"
    export GNUPGHOME=$BATS_TEST_TMPDIR/gnupg
    mkdir -m 700 "$GNUPGHOME"
    local name
    for name in maintainer other; do
        gpg --batch --passphrase '' --quick-generate-key "$name <$name@example.org>" ed25519 sign never 2>/dev/null
    done
    gpg --batch --passphrase '' --faked-system-time 20200101T000000 \
        --quick-generate-key 'expired <expired@example.org>' ed25519 sign 2020-06-01 2>/dev/null
    gpg --batch --passphrase '' --quick-generate-key 'revoked <revoked@example.org>' ed25519 sign never 2>/dev/null
    for name in maintainer other expired revoked; do
        fpr[$name]=$(gpg --batch --with-colons --list-keys "<$name@example.org>" | awk -F : '$1 == "fpr" { print $10; exit }')
        mkdir "$name"
        printf '%s  sablona_1.4.0_amd64.deb\n' "$(printf '5%.0s' {1..64})" >"$name/SHA256SUMS"
    done
    for name in maintainer other revoked; do
        gpg --batch -u "${fpr[$name]}" --armor --detach-sign -o "$name/SHA256SUMS.asc" "$name/SHA256SUMS"
    done
    gpg --batch --faked-system-time 20200201T000000 -u "${fpr[expired]}" --armor --detach-sign \
        -o expired/SHA256SUMS.asc expired/SHA256SUMS 2>/dev/null
    sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/${fpr[revoked]}.rev" | gpg --batch --import 2>/dev/null
    gpg --batch --export "${fpr[maintainer]}" >maintainer.gpg
    gpg --batch --export "${fpr[maintainer]}" "${fpr[expired]}" "${fpr[revoked]}" >three.gpg
}

teardown() {
    [[ ! -d $BATS_TEST_TMPDIR/gnupg ]] || GNUPGHOME=$BATS_TEST_TMPDIR/gnupg gpgconf --kill gpg-agent || true
}

@test "packaging/verify accepts SHA256SUMS.asc made by the key named, and no other, nor a revoked or expired one" {
    declare -A fpr
    signed_by
    # KEY, the directory signed, the status, what is said.
    local rows=(
        "${fpr[maintainer]}|maintainer|0|good signature of SHA256SUMS by ${fpr[maintainer]}"
        "${fpr[maintainer],,}|maintainer|0|good signature of SHA256SUMS by ${fpr[maintainer]}"
        "maintainer.gpg|maintainer|0|good signature of SHA256SUMS by ${fpr[maintainer]}"
        "${fpr[maintainer]}|other|2|made by the key ${fpr[other]}, not by ${fpr[maintainer]}"
        "maintainer.gpg|other|2|not the one named"
        "${fpr[expired]}|expired|2|a key that has expired"
        "three.gpg|expired|2|a key that has expired"
        "${fpr[revoked]}|revoked|2|a key that has been revoked"
        "three.gpg|revoked|2|a key that has been revoked"
        "no-such-keyring|maintainer|2|must be a fingerprint"
    )
    local row key dir expected said failed=0
    for row in "${rows[@]}"; do
        IFS='|' read -r key dir expected said <<<"$row"
        run "$top/packaging/verify" "$key" "$dir"
        if ((status != expected)) || [[ $output != *"$said"* ]]; then
            echo "$key on $dir: expected status $expected saying '$said', got $status: $output"
            failed=1
        fi
    done
    # The sums changed after they were signed: a bad signature, whoever's.
    echo "$(printf '6%.0s' {1..64})  sablona_1.4.0_arm64.deb" >>maintainer/SHA256SUMS
    for key in "${fpr[maintainer]}" maintainer.gpg; do
        run "$top/packaging/verify" "$key" maintainer
        [[ $status -eq 1 && $output == *"bad signature of SHA256SUMS"* ]] || { echo "$key, changed: $output"; failed=1; }
    done
    ((!failed))
}

@test "packaging/rebuild and compare refuse a key that is neither a fingerprint nor a keyring file, before they read anything" {
    cp "$top/tests/buildinfo/BUILDINFO" fixture
    summed fixture
    local key command
    for command in rebuild compare; do
        for key in -oDir=x 0123 "$BATS_TEST_TMPDIR/no-such-keyring"; do
            PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" --key "$key" fixture made dist
            [[ $status -eq 2 && $output == *"--key names neither a fingerprint"* ]] ||
                { echo "$command $key: $output"; return 1; }
        done
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" --key
        [[ $status -eq 2 && $output == *"usage: packaging/$command"* ]]
    done
    # A keyring file whose name starts with a dash is a file all the same:
    # compare goes on to what it is given to compare.
    : >-keyring.gpg
    PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/compare" --key -keyring.gpg fixture made dist
    echo "$output"
    [[ $status -eq 2 && $output == *"no directory made holding a release made"* ]]
    untouched
}
