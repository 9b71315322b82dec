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

# crafted FIELD VALUE: ./crafted, the fixture with the first value of
# FIELD given VALUE instead (printf's escapes in VALUE are written as they
# say): the field's own line, or, for a list, its first item.  Summed.
# Sets line to the number of the first line that differs.
crafted() {
    local field=$1 value
    value=$(printf '%b_' "$2")
    value=${value%_}
    FIELD=$field VALUE=$value awk 'done { print; next }
        index($0, ENVIRON["FIELD"] ": ") == 1 { printf "%s: %s\n", ENVIRON["FIELD"], ENVIRON["VALUE"]; done = 1; next }
        list { printf " %s\n", ENVIRON["VALUE"]; done = 1; next }
        $0 == ENVIRON["FIELD"] ":" { list = 1 } 1' \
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

# read_into DIR FILE: FILE read by the reader as a part reads it, into DIR.
read_into() {
    bash -c '. "$1/packaging/lib.bash" && buildinfo_read "$3" "$3" "$2"' _ "$top" "$1" "$2"
}

@test "the reader gives back each paragraph of the fixture as it stands, and the locks it was made from" {
    run read_into read "$top/tests/buildinfo/BUILDINFO"
    echo "$output"
    ((status == 0))
    # Every paragraph, in its order, is the fixture but for its Checksum.
    local paragraph expected=() got
    for paragraph in release root/bookworm root/trixie architecture/amd64 architecture/mipsel architecture/s390x \
        target/windows-x86_64 target/wasm32-wasi npm files; do
        expected+=("read/$paragraph")
    done
    got=$(for paragraph in "${expected[@]}"; do cat "$paragraph"; echo; done)
    diff <(head -n -2 "$top/tests/buildinfo/BUILDINFO") <(printf '%s\n' "$got")
    [[ $(find read -type f | wc -l) == $((${#expected[@]} + 5)) ]]
    # A lock of an architecture: its suite, what it fell back from and its
    # sysroot's packages; of a root, its packages.
    diff read/lock/s390x <(sed -n '/^Architecture: s390x$/,/^$/p' "$top/tests/buildinfo/BUILDINFO" |
        awk '/^[A-Z]/ { keep = $1 ~ /^(Architecture|Suite|Fallbacks|Sysroot-Packages):$/ } keep')
    diff read/lock/trixie <(sed -n '/^Root: trixie$/,/^$/p' "$top/tests/buildinfo/BUILDINFO" | grep -v '^Root-Dists:\|^ trixie\|^$')
    # A maintainer past ASCII that shows as it reads passes as it is:
    # accents precomposed or combining, Han, and Arabic, right to left with
    # no control to make it so.
    local name
    for name in 'Zoë Ångström' 'Chloe\xcc\x88 Bront\xc3\xab' '张伟' 'محمد علي'; do
        crafted Maintainer "$name <m@example.org>"
        rm -rf read
        run read_into read crafted
        [[ $status -eq 0 && $(sed -n 's/^Maintainer: //p' read/release) == "$(printf '%b' "$name") <m@example.org>" ]] ||
            { echo "$name: expected it read as it is, got $status: $output"; return 1; }
    done
}

@test "Debian's own tools read every paragraph and field of BUILDINFO as written" {
    # Dpkg::Control, as dpkg-genbuildinfo reads a .buildinfo, with
    # duplicate fields refused: each paragraph's fields, in order.
    run perl -MDpkg::Control -e 'open my $fh, "<", $ARGV[0] or die;
        while (1) { my $c = Dpkg::Control->new(type => CTRL_UNKNOWN); last unless $c->parse($fh, $ARGV[0]);
            print join(",", keys %$c), "\n" }' "$top/tests/buildinfo/BUILDINFO"
    echo "$output"
    ((status == 0))
    [[ $output == "$(awk 'BEGIN { RS = "" } { n = split($0, l, "\n"); f = ""
        for (i = 1; i <= n; i++) if (l[i] ~ /^[^ ]/) { sub(/:.*/, "", l[i]); f = f (f == "" ? "" : ",") l[i] }
        print f }' "$top/tests/buildinfo/BUILDINFO")" ]]
    command -v grep-dctrl >/dev/null || skip "grep-dctrl is needed (apt-get install dctrl-tools)"
    run grep-dctrl -n -s Suite -F Architecture -X s390x "$top/tests/buildinfo/BUILDINFO"
    [[ $status -eq 0 && $output == bookworm ]]
    run grep-dctrl -n -s Sysroot-Packages -F Architecture -X mipsel "$top/tests/buildinfo/BUILDINFO"
    [[ $status -eq 0 && $output == *"linux-libc-dev:mipsel 6.1.158-1 $(printf 'a%.0s' {1..64})"* ]]
}

# Each row: the field, then the value it is given.  Every one would reach
# a command, a path, rpmbuild's input or the verdict if the reader let it
# by.  $T stands for the case's directory, where a payload would leave
# its marker.
cases=(
    "Sysroot-Packages|-oAPT::Compressor::sh::Binary=/bin/sh 1.0 $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:amd64 -oDir::Cache::pkgcache=\$T/marker $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:amd64=2.41 2.41-1 $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:amd64 2.41-1;touch\$IFS\$T/marker $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:amd64 2.41 -1 $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:arm64 2.41-1 $(printf '1%.0s' {1..64})"
    "Sysroot-Packages|libc6:amd64 2.41-1 $(printf '1%.0s' {1..63})"
    "Sysroot-Packages|libc6:amd64 2.41-1 $(printf 'A%.0s' {1..64})"
    "Commit-Object|\$(touch \$T/marker)"
    "Commit-Object|-oX;touch\$IFS\$T/marker"
    "Commit-Object|dHJlZQ== dHJlZQ=="
    "Root-Packages|-oDir::State::status=\$T/marker 1.0 $(printf '1%.0s' {1..64})"
    "Root-Packages|libc6:amd64 \$(touch \$T/marker) $(printf '1%.0s' {1..64})"
    "Root-Packages|libc6:amd64 2.41-1%(touch \$T/marker) $(printf '1%.0s' {1..64})"
    "Root-Packages|libc6:amd64 2.41-1"
    "Root-Packages|libc6 2.41-1 $(printf '1%.0s' {1..64})"
    "Root-Packages|libc6:sparc 2.41-1 $(printf '1%.0s' {1..64})"
    "Linked-Packages|-oAPT::Get::Download=\$T/marker 1.0"
    "Linked-Packages|wasi-libc \`touch \$T/marker\`"
    "Architecture|../../../../\$T/x"
    "Architecture|\$T/x"
    "Architecture|amd64 "
    "Suite|trixie;touch \$T/marker"
    "Suite|sid"
    "Fallbacks|../../\$T/x: it is not served"
    "Fallbacks|bookworm: it is not served"
    "Fallbacks|trixie:"
    "Root|../\$T/x"
    "Root-Dists|trixie-security; touch \$T/marker"
    "Root-Dists|trixie Sat, 08 Nov 2025 09:42:35 UTC"
    "Packaging-Suite|--include=\$T/marker"
    "Built-In|trixie bookworm"
    "Commit|--upload-pack=touch \$T/marker"
    "Commit|0123456789ABCDEF0123456789ABCDEF01234567"
    "Commit|0123456789abcdef0123456789abcdef0123456"
    "Source|sablona2"
    "Version|1.4.0 \`touch \$T/marker\`"
    "Version|9.9.9-rc1"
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
    "Cmake-Options|-DCMAKE_CXX_COMPILER_LAUNCHER=/bin/sh"
    "Cmake-Options|-DSABLONA_STATIC=ON;touch \$T/marker"
    "Cmake-Options|-DSABLONA_STATIC=on"
    "Compiler|g++ \\033]0;\$(touch \$T/marker)\\007"
    "Compiler|$(printf 'g%.0s' {1..5000})"
    "Compiler| g++"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 ../../\$T/escaped"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 /etc/passwd"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 -rf"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 sablona 1.4.0.deb"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) -20 sablona_1.4.0_amd64.deb"
    "Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 SHA256SUMS"
    "Signed-Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 \$(touch \$T/marker).rpm"
    "Signed-Checksums-Sha256|$(printf '1%.0s' {1..64}) 20 sablona_1.4.0_amd64.deb"
    "Imports|..\\\\KERNEL32.dll"
    "Executable-Sha256|$(printf '1%.0s' {1..64}) ../sablona.exe"
    "Npm-Packages|../sablona.tgz linux x64 it"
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

# Each row: a line (an awk pattern, its first match), whether a line
# goes after it or instead of it, that line (printf's escapes as they
# say), and what the refusal says of it: fields unknown, out of their
# paragraph or given twice, an item named twice, a line that is no field,
# and what the canonical form refuses that Debian's parser would take: a
# comment, spaces around the colon or none after it, a field in another
# case, a trailing space, a continuation line where none belongs.  $T
# stands for the case's directory, as above.
# shellcheck disable=SC2016 # $T is the case's, put in by the case
changed_lines=(
    '/^Packaging-Suite: /|after|Post-install: touch $T/marker|a field this command does not know'
    '/^Security-Updates: trixie-security$/|after|Commit: 0123456789abcdef0123456789abcdef01234567|not where or as'
    '/^Suite: trixie$/|after|Suite: trixie|duplicate field'
    '/^ linux-libc-dev 6.12/|after| linux-libc-dev 6.12.57-1 5555555555555555555555555555555555555555555555555555555555555555|names again'
    '/^ 5656/|after| 5656565656565656565656565656565656565656565656565656565656565656 5678 sablona_1.4.0_amd64.deb|names again'
    '/^Source: /|after|no field at all|unknown format'
    '/^ libc6:amd64 2[.]41-12[+]deb13u1 1/|after| libc6 2.41-12+deb13u1 1111111111111111111111111111111111111111111111111111111111111111|names again'
    '/^ libc6-dev-mipsel-cross:all /|after| libc6-dev-mipsel-cross:amd64 2.36-8cross1 2222222222222222222222222222222222222222222222222222222222222222|names again'
    '/^Architecture: amd64$/|after|Fallbacks:\n bookworm: it is not served|not where or as'
    '/^Packaging-Suite: /|after|# a comment|is a comment'
    '/^Suite: bookworm$/|instead|Suite : bookworm|not written "Field: value"'
    '/^Suite: bookworm$/|instead|Suite:bookworm|not written "Field: value"'
    '/^Suite: bookworm$/|instead|suite: bookworm|spells its field otherwise'
    '/^Suite: bookworm$/|instead|Suite: bookworm |ends with a space'
    '/^Suite: trixie$/|after| bookworm|a continuation line where none belongs'
    '/^Architecture: mipsel$/|instead|Architecture: amd64|second paragraph of architecture amd64'
    '/^Imports:$/|instead|Imports: KERNEL32.dll|not where or as'
    '/^Node: /|instead|Nodes: v20|starts no paragraph this command knows'
    '/^Target: wasm32-wasi$/|instead|Root: trixie|starts a paragraph out of its place'
)

@test "a field unknown, out of its paragraph, given twice or not in the form BUILDINFO is written in, a line cut short or changed is refused" {
    local command row at where change said failed=0 expected
    for command in rebuild due; do
        for row in "${changed_lines[@]}"; do
            IFS='|' read -r at where change said <<<"$row"
            change=$(printf '%b' "${change//\$T/$BATS_TEST_TMPDIR}")
            LINE=$change WHERE=$where awk "$at && !done { done = 1; if (ENVIRON[\"WHERE\"] == \"after\") print
                print ENVIRON[\"LINE\"]; next } 1" "$top/tests/buildinfo/BUILDINFO" >crafted
            summed crafted
            expected=$(awk 'NR == FNR { a[NR] = $0; next } a[FNR] != $0 { print FNR; exit }' \
                "$top/tests/buildinfo/BUILDINFO" crafted)
            PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
            if ((status != 2)) || [[ $output != *"crafted line $expected "*"$said"* ]] || ! untouched; then
                echo "$command, '$change' $where $at: expected status 2 naming line $expected, '$said', got $status: $output"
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
        sed -i 's/^Suite: trixie$/Suite: bookworm/' crafted
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
        [[ $status -eq 2 && $output == *"cut short or changed"* ]] || { echo "$command changed: $output"; failed=1; }
        head -c -1 "$top/tests/buildinfo/BUILDINFO" >short
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" short
        [[ $status -eq 2 && $output == *"cut short"* ]] || { echo "$command short: $output"; failed=1; }
        printf 'Format: sablona BUILDINFO 3\0\nChecksum: 0\n' >nul
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" nul
        [[ $status -eq 2 && $output == *"nul line 1 holds a control character or a NUL byte"* ]] ||
            { echo "$command NUL: $output"; failed=1; }
        # The format it replaces is no longer read.
        sed '1s/ 3$/ 2/' "$top/tests/buildinfo/BUILDINFO" >crafted
        summed crafted
        PATH=$BATS_TEST_TMPDIR/bin:$PATH run "$top/packaging/$command" crafted
        [[ $status -eq 2 && $output == *"first line is not 'Format: sablona BUILDINFO 3'"* ]] ||
            { echo "$command, format 2: $output"; failed=1; }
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
    local row key dir expected said failed=0 closed
    for row in "${rows[@]}"; do
        IFS='|' read -r key dir expected said <<<"$row"
        # And with no descriptor open but the standard ones, as a shell
        # outside bats calls it: gpg's status descriptor is verify's own.
        for closed in "" 3; do
            if [[ -n $closed ]]; then
                run "$top/packaging/verify" "$key" "$dir" 3>&-
            else
                run "$top/packaging/verify" "$key" "$dir"
            fi
            if ((status != expected)) || [[ $output != *"$said"* ]]; then
                echo "$key on $dir${closed:+, fd $closed closed}: expected status $expected saying '$said', got $status: $output"
                failed=1
            fi
        done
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
