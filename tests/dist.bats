#!/usr/bin/env bats
# What a release's files hold, read from dist, a directory of them alone:
# SABLONA_DIST, or the release tests/release-one made in
# SABLONA_RELEASE_IN (as CI gives the suites).  It takes no root and runs
# none of the release's tools, so it checks a release downloaded from
# anywhere as well: names, sums, BUILDINFO, the SBOM, each archive,
# package, module and notice.  ctest sets SABLONA_SOURCE_DIR (by default
# the tree the suite is in) and SABLONA_BUILD_DIR; with no release given,
# the suite is skipped, saying how to give one.

# Each architecture's columns are set by columns() in helpers.bash, and
# stderr by bats' run.
# shellcheck disable=SC2154

bats_require_minimum_version 1.5.0

setup_file() {
    if [[ ${SABLONA_SANITIZE:-0} == 1 || -n ${SABLONA_EMULATOR:-} ]]; then
        export SKIP_ALL="a release's files are checked once, by the native build's tests"
        return 0
    fi
    SABLONA_SOURCE_DIR=${SABLONA_SOURCE_DIR:-$(cd "$BATS_TEST_DIRNAME/.." && pwd)}
    export SABLONA_SOURCE_DIR
    if [[ -n ${SABLONA_DIST:-} ]]; then
        dist=$(cd "$SABLONA_DIST" && pwd)
    elif [[ -n ${SABLONA_RELEASE_IN:-} ]]; then
        dist=$(cd "$SABLONA_RELEASE_IN/one/sablona/dist" && pwd)
    else
        export SKIP_ALL="no release to check: give its files as SABLONA_DIST=DIR, or SABLONA_RELEASE_IN=DIR after tests/release-one DIR"
        return 0
    fi
    local tool
    for tool in file dpkg-deb jq lintian node npm rpm rpm2cpio cpio unzip zipinfo; do
        command -v "$tool" >/dev/null || {
            echo "$tool is needed (apt-get install file lintian jq nodejs npm rpm cpio unzip)" >&2
            return 1
        }
    done
    [[ -f $dist/BUILDINFO && -f $dist/SHA256SUMS ]] ||
        { echo "$dist holds no release (no BUILDINFO and SHA256SUMS)" >&2; return 1; }
    # The version names the files read: a release's, nothing else.
    version=$(recorded Version "Format: sablona BUILDINFO 3" "$dist/BUILDINFO")
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$dist/BUILDINFO names no version of sablona" >&2; return 1; }
    dist_maintainer=$(sed -n 's/^Maintainer: //p' "$dist/BUILDINFO")
    # The release's own source, parts of which its files carry.
    src=$BATS_FILE_TMPDIR/src/sablona-$version
    mkdir "$BATS_FILE_TMPDIR/src"
    tar -xzf "$dist/sablona-$version.tar.gz" -C "$BATS_FILE_TMPDIR/src"
    [[ -f $src/README.md ]] || { echo "the source archive in $dist holds no sablona-$version/" >&2; return 1; }
    export dist version dist_maintainer src
    sbom_validator
}

setup() {
    [[ -z ${SKIP_ALL:-} ]] || skip "$SKIP_ALL"
    cd "$BATS_TEST_TMPDIR" || return 1
}

load helpers
load release

# sysroot_version PACKAGE: the version of PACKAGE that BUILDINFO's
# paragraph of arch lists among its sysroot's packages.
sysroot_version() {
    recorded Sysroot-Packages "Architecture: $arch" | awk -v p="$1" '$1 == p { print $2 }'
}

@test "a release is BUILDINFO, the SBOM, the archives and the packages of every architecture, and SHA256SUMS verifies them" {
    local expected="BUILDINFO
SHA256SUMS
sablona-$version.cdx.json
sablona-$version-Windows-x86_64.zip
sablona-$version-wasm32-wasi.notice
sablona-$version-wasm32-wasi.wasm
sablona-$version.oci.tar
sablona-$version.tar.gz
sablona-$version.tgz
sablona-win32-x64-$version.tgz
sablona-wasi-$version.tgz"
    while each; do
        expected+=$'\n'"sablona-$version-Linux-$machine.tar.gz"$'\n'"sablona_${version}_$arch.deb"
        expected+=$'\n'"sablona-$version-1.$rpm_arch.rpm"
        [[ $node == - ]] || expected+=$'\n'"sablona-linux-$node-$version.tgz"
    done < <(architectures)
    # A signed release's signature of the sums, which they do not sum.
    local signature=0
    if [[ -f $dist/SHA256SUMS.asc ]]; then
        expected+=$'\n'SHA256SUMS.asc
        signature=1
    fi
    run files "$dist"
    echo "$output"
    [[ $output == "$(LC_ALL=C sort <<<"$expected")" ]]
    # shellcheck disable=SC2016 # the inner shell's $1
    run --separate-stderr bash -c 'cd "$1" && sha256sum -c SHA256SUMS' _ "$dist"
    [[ $status -eq 0 && $(grep -c ': OK$' <<<"$output") -eq $(($(wc -l <<<"$expected") - 1 - signature)) ]]
}

@test "each binary archive holds a static stripped executable of its machine that answers, the man page, the docs and the licences" {
    while each; do
        local top=sablona-$version-Linux-$machine
        tar -xzf "$dist/$top.tar.gz"
        run files "$top"
        [[ $output == "bin/sablona
share/doc/sablona/GPL-3
share/doc/sablona/LGPL-2.1
share/doc/sablona/LICENSE
share/doc/sablona/README.md
share/doc/sablona/copyright
share/man/man1/sablona.1" ]]
        elf_of "$top/bin/sablona"
        run file -b "$top/bin/sablona"
        echo "$arch: $output"
        [[ $output == *"statically linked"* && $output == *", stripped"* ]]
        run bounded "${runner[@]}" "$top/bin/sablona" <<<'::o ::: o::'
        [[ $output == 2 ]]
        local doc=$top/share/doc/sablona
        grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$doc/LGPL-2.1"
        grep -q 'Version 2.1' "$doc/LGPL-2.1"
        grep -q 'GNU GENERAL PUBLIC LICENSE' "$doc/GPL-3"
        grep -q 'Version 3' "$doc/GPL-3"
        # The notice is the package's copyright, word for word.
        dpkg-deb --fsys-tarfile "$dist/sablona_${version}_$arch.deb" |
            tar -xOf - ./usr/share/doc/sablona/copyright | cmp - "$doc/copyright"
    done < <(architectures)
}

@test "the Windows zip holds a stripped x86-64 sablona.exe with no time in its PE header, the docs and the notices, in order, with the commit's time" {
    local name=sablona-$version-Windows-x86_64 zip=$dist/sablona-$version-Windows-x86_64.zip exe pe
    local entries texts
    entries=$(unzip -Z1 "$zip")
    echo "$entries"
    [[ $(grep -v "^$name/licenses/." <<<"$entries") == "$name/
$name/LICENSE
$name/NOTICE
$name/README.md
$name/licenses/
$name/sablona.exe" ]]
    # In name order, as sorted bytes.
    [[ $entries == "$(LC_ALL=C sort <<<"$entries")" ]]
    # Every entry's time is the commit's (to DOS's two seconds), and no
    # entry carries an extra field (no owner, no Unix times).
    local epoch when
    epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$dist/BUILDINFO")
    run zipinfo -T -l "$zip"
    echo "$output"
    while read -r when; do
        (($(date -u -d "${when:0:8} ${when:9:2}:${when:11:2}:${when:13:2}" +%s) - epoch <= 1 &&
            epoch - $(date -u -d "${when:0:8} ${when:9:2}:${when:11:2}:${when:13:2}" +%s) <= 1))
    done < <(awk '$1 ~ /^[-d]/ { print $(NF - 1) }' <<<"$output")
    [[ $(awk '$1 ~ /^[-d]/' <<<"$output" | wc -l) == $(wc -l <<<"$entries") ]]
    run zipinfo -v "$zip"
    [[ $(grep -c 'length of extra field: *0 bytes$' <<<"$output") == $(wc -l <<<"$entries") ]]
    run grep 'length of extra field: *[1-9]' <<<"$output"
    ((status == 1))
    unzip -q "$zip"
    exe=$name/sablona.exe
    cmp "$name/README.md" "$src/README.md"
    cmp "$name/LICENSE" "$src/LICENSE"
    # The PE header: "PE\0\0", the machine x86-64 (0x8664), no time.
    pe=$(le "$exe" 60)
    [[ $(od -An -c -j "$pe" -N 4 "$exe" | tr -d ' ') == 'PE\0\0' ]]
    [[ $(le "$exe" $((pe + 4)) 2) == $((0x8664)) && $(le "$exe" $((pe + 8))) == 0 ]]
    run file -b "$exe"
    # Debian 12's file and 13's word it each its own way.
    [[ $output == "PE32+ executable "* && $output == *"(console)"* && $output == *" x86-64"* &&
        $output == *"(stripped to external PDB)"* ]]
    # The executable inside is the one BUILDINFO and the SBOM name.
    [[ $(recorded Executable-Sha256 "Target: windows-x86_64") == "$(sha256sum <"$exe" | cut -d ' ' -f 1)" ]]
    jq -e --arg h "$(sha256sum <"$exe" | cut -d ' ' -f 1)" '.components[] | select(."bom-ref" ==
        "executable-windows-x86_64") | .hashes[0].content == $h' "$dist/sablona-$version.cdx.json"
    # It imports DLLs of Windows' own alone: no winpthreads, no GCC
    # runtime DLL.
    run recorded Imports "Target: windows-x86_64"
    echo "$output"
    [[ -n $output && $output != *pthread* && $output != *gcc* && $output != *stdc* ]]
    # The notice carries the copyright file of each package linked,
    # MinGW-w64's runtime and GCC's with its exception, and licenses/ the
    # GPL they name.
    run linked windows-x86_64
    echo "$output"
    [[ $output == *"gcc-mingw-w64-x86-64-win32:amd64 "* && $output == *"mingw-w64-x86-64-dev "* ]]
    local package
    while read -r package _; do
        grep -qxF "==> /usr/share/doc/${package%%:*}/copyright <==" "$name/NOTICE"
    done <<<"$output"
    grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$name/NOTICE"
    # licenses/ holds the texts of /usr/share/common-licenses the copyright
    # files name, and no other; the GPL among them.
    texts=$(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$name/NOTICE" |
        sed 's|.*/||' | LC_ALL=C sort -u)
    [[ $(grep "^$name/licenses/." <<<"$entries" | sed 's|.*/||') == "$texts" ]]
    grep -q 'GNU GENERAL PUBLIC LICENSE' "$name/licenses/GPL-3"
}

@test "the WASI module is WebAssembly of version 1, and its notice names and carries each package linked into it" {
    local module=$dist/sablona-$version-wasm32-wasi.wasm notice=$dist/sablona-$version-wasm32-wasi.notice
    [[ $(od -An -tx1 -N 8 "$module" | tr -d ' ') == 0061736d01000000 ]]
    run linked wasm32-wasi
    echo "$output"
    local package at
    # wasi-libc, and libc++ (whose archive holds libc++abi) and
    # compiler-rt's builtins for wasm32.
    for package in wasi-libc libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32; do
        [[ $output == *"$package "* ]]
    done
    while read -r package at; do
        grep -qF "  ${package%%:*} $at, of Debian's source package " "$notice"
        grep -qxF "==> /usr/share/doc/${package%%:*}/copyright <==" "$notice"
    done <<<"$output"
    # sablona's licence, libc++'s exception and the Apache licence its
    # copyright file names.
    grep -q 'Permission is hereby granted' "$notice"
    grep -q 'LLVM Exceptions' "$notice"
    grep -qx '==> /usr/share/common-licenses/Apache-2.0 <==' "$notice"
}

@test "BUILDINFO names the Windows executable's and the WASI module's compilers and the packages they link, each at the packaging root's version" {
    local target package at
    for target in windows-x86_64 wasm32-wasi; do
        [[ $(recorded Built-In "Target: $target") == trixie ]]
        run linked "$target"
        echo "$output"
        [[ -n $output ]]
        while read -r package at; do
            [[ $package == *:* ]] || package+=:all
            root_holds trixie "$package" "$at"
        done <<<"$output"
    done
    # Each compiler and linker is the root's package, at its version.
    local line
    for line in "Compiler: x86_64-w64-mingw32-g++-win32 .* (g++-mingw-w64-x86-64-win32 " \
        "Binutils: GNU ld .* (binutils-mingw-w64-x86-64 " "Compiler: .*clang version 19\..* (clang-19 " \
        "Linker: .*LLD 19\..* (lld-19 "; do
        package=$(grep -o "^${line}[^)]*" "$dist/BUILDINFO" | sed 's/.*(//; s/ /:amd64 /')
        # shellcheck disable=SC2086 # NAME:ARCH VERSION, two words
        root_holds trixie $package
    done
}

@test "BUILDINFO and the SBOM name each npm package with what it holds, and each holds that executable, byte for byte" {
    local buildinfo=$dist/BUILDINFO sbom=$dist/sablona-$version.cdx.json
    # The Node that ran the launcher is the root's.
    local node
    node=$(sed -n 's/^Node: .* (nodejs \([^ ]*\))$/\1/p' "$buildinfo")
    root_holds trixie nodejs:amd64 "$node"
    local tgz name os cpu holds held file want
    while read -r tgz os cpu holds; do
        echo "$tgz: os $os, cpu $cpu, holds $holds"
        name=${tgz%-"$version".tgz}
        [[ $(tar -xzOf "$dist/$tgz" package/package.json | jq -r '[.name, (.os // ["-"])[0], (.cpu // ["-"])[0]] | join(" ")') == \
            "$name $os $cpu" ]]
        # The component the SBOM says it holds has the SHA-256 of the file
        # inside it.
        held=$(jq -r --arg ref "npm-$tgz" '.dependencies[] | select(.ref == $ref) | .dependsOn | join(" ")' "$sbom")
        case $holds in
        launcher)
            [[ -z $held ]]
            continue
            ;;
        wasm32-wasi) file=package/sablona.wasm ;;
        windows-x86_64) file=package/sablona.exe ;;
        *) file=package/bin/sablona ;;
        esac
        [[ $holds == launcher || $held == *-"$holds" ]]
        want=$(jq -r --arg ref "$held" '.components[] | select(."bom-ref" == $ref) | .hashes[0].content' "$sbom")
        [[ $(tar -xzOf "$dist/$tgz" "$file" | sha256sum | cut -d ' ' -f 1) == "$want" ]]
    done < <(recorded Npm-Packages)
    # Every package of the release is among them.
    [[ $(recorded Npm-Packages | wc -l) == $(find "$dist" -name '*.tgz' | wc -l) ]]
}

@test "BUILDINFO records the SHA-256 and size of every file released but those made from it" {
    # A signed .rpm as released, where it is: its Checksums-Sha256 item is
    # the package as rpmbuild made it.
    run awk 'FILENAME == ARGV[1] { signed[$3] = $1; size[$3] = $2; next }
        { print ($3 in signed ? signed[$3] " " size[$3] : $1 " " $2) " " $3 }' \
        <(recorded Signed-Checksums-Sha256) <(recorded Checksums-Sha256)
    [[ $output == "$(cd "$dist" && grep -v -e ' BUILDINFO$' -e '\.cdx\.json$' SHA256SUMS |
        while read -r hash name; do echo "$hash $(stat -c %s "$name") $name"; done)" ]]
    # The .rpm packages are signed when the release is: then each is
    # recorded as made and as signed, its size the signed one's.
    if [[ -f $dist/SHA256SUMS.asc ]]; then
        [[ $(recorded Signed-Checksums-Sha256 | wc -l) == $(find "$dist" -name '*.rpm' | wc -l) ]]
    fi
}

@test "the SBOM is valid CycloneDX 1.6 and names every file released, with its SHA256SUMS hash" {
    local sbom=$dist/sablona-$version.cdx.json
    NODE_PATH=$validator/node_modules run node "$SABLONA_SOURCE_DIR/tests/sbom-validate.js" "$sbom"
    echo "$output"
    ((status == 0))
    # Every file of the release but the SBOM itself, BUILDINFO among them.
    run jq -r '.components[] | select(.type == "file") | "\(.hashes[0].content)  \(.name)"' "$sbom"
    [[ $(LC_ALL=C sort <<<"$output") == "$(grep -v -e '\.cdx\.json$' "$dist/SHA256SUMS" | LC_ALL=C sort)" ]]
    jq -e --arg v "$version" '.metadata.component | .name == "sablona" and .version == $v
        and .licenses[0].license.id == "MIT"' "$sbom"
    while each; do
        local libc purl
        libraries
        # The libraries in each executable, with their package URLs and
        # licences, and the executable depending on them.
        purl="pkg:deb/debian/${libc%%:*}@$(sysroot_version "$libc" | sed 's/+/%2B/g')?arch="
        jq -e --arg a "$arch" --arg p "$purl" '.components[] | select(."bom-ref" == "glibc-\($a)")
            | (.purl | startswith($p)) and .licenses[0].expression == "LGPL-2.1-or-later"' "$sbom"
        jq -e --arg a "$arch" '.components[] | select(."bom-ref" == "libstdc++-\($a)")
            | .licenses[0].expression == "GPL-3.0-or-later WITH GCC-exception-3.1"' "$sbom"
        jq -e --arg a "$arch" '.dependencies[] | select(.ref == "executable-\($a)")
            | .dependsOn == ["glibc-\($a)", "libstdc++-\($a)", "libgcc-\($a)"]' "$sbom"
    done < <(architectures)
    # The Windows executable and the WASI module: each package linked a
    # library with its package URL and a licence, which the executable or
    # the module depends on; the zip holds the executable.
    local target holder package at libraries
    for target in windows-x86_64 wasm32-wasi; do
        holder=executable-$target
        [[ $target == windows-* ]] || holder=module-$target
        libraries=()
        while read -r package at; do
            libraries+=("${package%%:*}-$target")
            purl="pkg:deb/debian/$(sed 's/%/%25/g; s/+/%2B/g; s/:/%3A/g' <<<"${package%%:*}")@$(sed \
                's/%/%25/g; s/+/%2B/g; s/:/%3A/g' <<<"$at")?arch="
            if [[ $package == *:* ]]; then purl+=${package#*:}; else purl+=all; fi
            jq -e --arg r "${package%%:*}-$target" --arg p "$purl" '.components[] | select(."bom-ref" == $r)
                | .type == "library" and .purl == $p and (.licenses[0].expression | length > 0)' "$sbom"
        done < <(linked "$target")
        # The file before --args, which makes every word after it a value.
        jq -e --arg r "$holder" '.dependencies[] | select(.ref == $r) | .dependsOn == $ARGS.positional' \
            "$sbom" --args "${libraries[@]}" </dev/null
    done
    jq -e '.dependencies[] | select(.ref == "archive-windows-x86_64") | .dependsOn == ["executable-windows-x86_64"]' "$sbom"
    jq -e '[.dependencies[] | select(.ref == "sablona") | .dependsOn[]] | contains(["archive-windows-x86_64",
        "module-wasm32-wasi", "notice-wasm32-wasi"])' "$sbom"
}

@test "lintian reports nothing about any package but its two overrides" {
    run --separate-stderr lintian --fail-on error,warning -EvIL +pedantic "$dist"/*.deb
    echo "$output"
    ((status == 0))
    # A later lintian that knows a field the packages' overrides are for
    # (Debian 13's knows Static-Built-Using) says the override is unused,
    # which says nothing of the package.
    run grep -v -E -e '^I: sablona: unused-override ' -e '^N: [0-9]+ hints? overridden; [0-9]+ unused overrides?$' <<<"$output"
    [[ -z $output ]]
}

@test "each .rpm holds its architecture's executable, byte for byte, the man page, the README and the licences, provides what is bundled and requires nothing" {
    local rpm_file glibc gcc
    while each; do
        rpm_file=$dist/sablona-$version-1.$rpm_arch.rpm
        run rpm -qp --nosignature --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}\n%{LICENSE}\n%{PACKAGER}\n' "$rpm_file"
        echo "$arch: $output"
        [[ $output == "sablona $version 1 $rpm_arch
MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1
$dist_maintainer" ]]
        run rpm -qp --nosignature --changelog "$rpm_file"
        [[ ${lines[0]} == "* "*" $dist_maintainer - $version-1" ]]
        run rpm -qpl --nosignature "$rpm_file"
        [[ $output == "/usr/bin/sablona
/usr/share/doc/sablona
/usr/share/doc/sablona/README.md
/usr/share/licenses/sablona
/usr/share/licenses/sablona/GPL-3
/usr/share/licenses/sablona/LGPL-2.1
/usr/share/licenses/sablona/LICENSE
/usr/share/licenses/sablona/copyright
/usr/share/man/man1/sablona.1.gz" ]]
        # The libraries inside, at the versions the Debian package names.
        glibc=$(dpkg-deb -f "$dist/sablona_${version}_$arch.deb" Built-Using | sed 's/.*(= \(.*\))/\1/')
        gcc=$(dpkg-deb -f "$dist/sablona_${version}_$arch.deb" Static-Built-Using | sed 's/.*(= \(.*\))/\1/')
        run rpm -qp --nosignature --provides "$rpm_file"
        [[ $output == *"bundled(glibc) = $glibc"* && $output == *"bundled(libstdc++) = $gcc"* ]]
        [[ $output == *"bundled(libgcc) = $gcc"* ]]
        # Nothing but what any rpm provides itself.
        run rpm -qp --nosignature --requires "$rpm_file"
        run grep -v '^rpmlib(' <<<"$output"
        ((status == 1))
        mkdir "rpm-$arch"
        (cd "rpm-$arch" && rpm2cpio "$rpm_file" | cpio -idm --quiet)
        tar -xzf "$dist/sablona-$version-Linux-$machine.tar.gz"
        cmp "rpm-$arch/usr/bin/sablona" "sablona-$version-Linux-$machine/bin/sablona"
        zcat "rpm-$arch/usr/share/man/man1/sablona.1.gz" | cmp - "$src/sablona.1"
        cmp "rpm-$arch/usr/share/licenses/sablona/copyright" "sablona-$version-Linux-$machine/share/doc/sablona/copyright"
    done < <(architectures)
}
