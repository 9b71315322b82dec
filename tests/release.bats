#!/usr/bin/env bats
# What a release holds, made by packaging/release.  ctest sets
# SABLONA_SOURCE_DIR and SABLONA_BUILD_DIR.  packaging/release releases a
# clone's last commit, so the suite releases from clones whose last commit
# is the source tree's work tree as it stands: what is tested is what is
# about to be committed, not what was committed before.

# Each architecture's columns are set by columns() in helpers.bash, and
# stderr by bats' run.
# shellcheck disable=SC2154

bats_require_minimum_version 1.5.0

setup_file() {
    if [[ ${SABLONA_SANITIZE:-0} == 1 || -n ${SABLONA_EMULATOR:-} ]]; then
        export SKIP_ALL="packaging/release builds every architecture itself, whatever the build under test; the native release build's tests run this suite"
        return 0
    fi
    local top
    top=$(git -C "${SABLONA_SOURCE_DIR:?}" rev-parse --show-toplevel 2>/dev/null) || true
    if [[ $top != "$(cd "$SABLONA_SOURCE_DIR" && pwd -P)" ]]; then
        export SKIP_ALL="the source tree is no git clone (an unpacked source archive, say): packaging/release releases a clone's last commit"
        return 0
    fi
    local tool
    for tool in git file lintian dpkg-deb jq gpg gpgv node npm rpm rpmlint rpm2cpio cpio skopeo podman runc mmdebstrap; do
        command -v "$tool" >/dev/null || {
            echo "$tool is needed (apt-get install git file lintian jq gnupg nodejs npm rpm rpmlint cpio skopeo podman runc mmdebstrap)" >&2
            return 1
        }
    done
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${SABLONA_BUILD_DIR:?}/CMakeCache.txt")
    [[ -n $version ]] || { echo "no project version in the build's cache" >&2; return 1; }
    export version maintainer option
    # The first release, which the cases read, made here, or taken as
    # tests/release-one made it elsewhere (CI makes it once a run) once it
    # is known for this very tree's: a snapshot of the tree as it stands
    # has the commit it was made from.
    export made=${SABLONA_RELEASE_IN:-$BATS_FILE_TMPDIR/made}
    if [[ -z ${SABLONA_RELEASE_IN:-} ]]; then
        "$SABLONA_SOURCE_DIR/tests/release-one" "$made" || return 1
    else
        snapshot "$BATS_FILE_TMPDIR/tree"
        [[ -f $made/one/sablona/dist/SHA256SUMS &&
            $(git -C "$made/one/sablona" rev-parse HEAD) == "$(git -C "$BATS_FILE_TMPDIR/tree" rev-parse HEAD)" ]] || {
            echo "SABLONA_RELEASE_IN=$made holds no release that tests/release-one made of this tree as it stands" >&2
            return 1
        }
    fi
    export one=$made/one/sablona work=$made/work dist=$made/one/sablona/dist
    # The second release, made elsewhere, signed (its case says how).
    export two="$BATS_FILE_TMPDIR/a b&c+d'e/sablona"
    # The archive's packages the releases fetch, and the lists they read.
    export cache=${SABLONA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sablona}
    # The later releases, the rebuild and due read the lists as the cache
    # keeps them (SABLONA_LISTS=kept): they must be the very lists the
    # first release was made of.
    local listed date file
    while read -r listed date; do
        file=$(find "$cache/apt/${listed%%-*}/lists" -maxdepth 1 -name "*_dists_${listed}_InRelease" | head -n 1)
        [[ -n $file && $(sed -n 's/^Date: //p' "$file" | head -n 1) == "$date" ]] || {
            echo "the lists of $listed in $cache are not those the release in $made was made of ($date)" >&2
            return 1
        }
    done < <(recorded Root-Dists "" "$one/dist/BUILDINFO")
    # The index's fields of the packages each architecture's sysroot must
    # hold, in its suite, as the release's offer reads them, once a suite:
    # each apt-cache call reads the lists of every architecture.
    local packages package suite gcc
    mkdir "$BATS_FILE_TMPDIR/index"
    while read -r suite; do
        gcc=$(gcc_of "$suite") || return 1
        packages=()
        while each; do
            [[ $(suite_of "$arch") != "$suite" ]] ||
                packages+=("libc6:$arch" "libc6-dev:$arch" "linux-libc-dev:$arch" linux-libc-dev
                    "libstdc++-$gcc-dev:$arch" "libgcc-$gcc-dev:$arch")
        done < <(architectures)
        offered "$BATS_FILE_TMPDIR/index" "$suite" "${packages[@]}" || return 1
        # Each architecture built there was built with the suite's C library.
        for package in "${packages[@]}"; do
            [[ $package != libc6-dev:* || -f $BATS_FILE_TMPDIR/index/$package ]] ||
                { echo "cannot read $package from the archive's index of $suite in $cache" >&2; return 1; }
        done
    done < <(sed -n 's/^Suite: //p' "$one/dist/BUILDINFO" | sort -u)
    # The uid and gid the parts in a root run as: lib.bash's builder.
    # shellcheck disable=SC2016 # expanded by lib's bash
    builder=$(lib 'echo "$builder"') || return 1
    export builder
}

# The signing cases' gpg agents end with the suite.
teardown_file() {
    [[ ! -d $two/../gnupg ]] || GNUPGHOME=$two/../gnupg gpgconf --kill gpg-agent || true
}

setup() {
    [[ -z ${SKIP_ALL:-} ]] || skip "$SKIP_ALL"
    cd "$BATS_TEST_TMPDIR" || return 1
}

load helpers
load release

@test "the release is made from the work tree as it stands, uncommitted changes included" {
    work_tree | (cd "$SABLONA_SOURCE_DIR" && xargs -0 sha256sum) | LC_ALL=C sort -k 2 >tree
    (cd "$one" && git ls-files -z | xargs -0 sha256sum) | LC_ALL=C sort -k 2 >released
    diff tree released
}

@test "the source archive holds exactly the committed files under sablona-VERSION/, byte for byte" {
    tar -tzf "$one/dist/sablona-$version.tar.gz" | grep -v '/$' | LC_ALL=C sort >listed
    git -C "$one" ls-files | sed "s|^|sablona-$version/|" | LC_ALL=C sort >committed
    diff committed listed
    # What the dist suite compares the files of the release with.
    tar -xzf "$one/dist/sablona-$version.tar.gz"
    (cd "sablona-$version" && find . -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum) >unpacked
    (cd "$one" && git ls-files -z | LC_ALL=C sort -z | xargs -0 sha256sum) >tree
    diff tree unpacked
}

@test "each Debian package installs its architecture's executable, the man page, copyright and changelog under /usr" {
    while each; do
        local deb=$one/dist/sablona_${version}_$arch.deb
        run dpkg-deb -f "$deb" Package Version Architecture Maintainer Section
        [[ $output == "Package: sablona
Version: $version
Architecture: $arch
Maintainer: $maintainer
Section: utils" ]]
        dpkg-deb -x "$deb" "root-$arch"
        run files "root-$arch"
        [[ $output == "usr/bin/sablona
usr/share/doc/sablona/README.md
usr/share/doc/sablona/changelog.gz
usr/share/doc/sablona/copyright
usr/share/lintian/overrides/sablona
usr/share/man/man1/sablona.1.gz" ]]
        elf_of "root-$arch/usr/bin/sablona"
        run bounded "${runner[@]}" "root-$arch/usr/bin/sablona" <<<'o:o :o: o:o'
        [[ $output == 5 ]]
        run zcat "root-$arch/usr/share/man/man1/sablona.1.gz"
        [[ $output == "$(cat "$one/sablona.1")" ]]
    done < <(architectures)
}

# index PACKAGE: the fields of the version of PACKAGE (NAME:ARCH, or NAME
# for a package of all architectures) the archive offers, as setup_file
# read them through the release's offer.
index() {
    cat "$BATS_FILE_TMPDIR/index/$1"
}

# control PACKAGE: the control fields of the PACKAGE the release linked:
# the version the archive offers now in the architecture's suite, as the
# release's own apt configuration reads its index.
control() {
    index "$1"
}

# control_field FIELDS NAME: the value of the field NAME in FIELDS.
control_field() {
    sed -n "s/^$2: //p" <<<"$1"
}

# source_of PACKAGE: "SOURCE (= VERSION)", the source PACKAGE was built
# from, as lib.bash's source_of reads its fields.
source_of() {
    # shellcheck disable=SC2016 # expanded by lib's bash
    lib 'source_of "$1"' "$(control "$1")"
}

# holds PACKAGE SOURCE: the version of SOURCE (glibc, gcc-14) whose code
# PACKAGE holds, as lib.bash's built_from reads its fields: its source's
# own when it is built from SOURCE, else the one its Built-Using names (a
# cross library's, built from glibc).
holds() {
    # shellcheck disable=SC2016 # expanded by lib's bash
    lib 'built_from "$1" "$2"' "$(control "$1")" "$2"
}

# version_of PACKAGE: the version control gives of PACKAGE.
version_of() {
    control_field "$(control "$1")" Version
}

@test "each package names in Built-Using the glibc and in Static-Built-Using the GCC whose code it holds, its suite's" {
    while each; do
        local deb=$one/dist/sablona_${version}_$arch.deb suite gcc libc libstdcxx libgcc glibc linked
        libraries
        glibc=$(holds "$libc" glibc) linked=$(holds "$libstdcxx" "$gcc")
        [[ -n $glibc && -n $linked && $(holds "$libgcc" "$gcc") == "$linked" ]]
        run dpkg-deb -f "$deb" Built-Using Static-Built-Using
        echo "$arch ($suite): $output"
        [[ $output == "Built-Using: glibc (= $glibc)
Static-Built-Using: $gcc (= $linked)" ]]
        dpkg-deb -x "$deb" "root-$arch"
        local copyright=root-$arch/usr/share/doc/sablona/copyright
        grep -qx 'License: Expat' "$copyright"
        grep -qx 'License: LGPL-2.1+' "$copyright"
        grep -qx 'License: GPL-3+ with GCC-exception-3.1 exception' "$copyright"
        grep -q '/usr/share/common-licenses/LGPL-2.1' "$copyright"
        grep -q '/usr/share/common-licenses/GPL-3' "$copyright"
        grep -qx ' GCC RUNTIME LIBRARY EXCEPTION' "$copyright"
        run grep '@[A-Z_]*@' "$copyright"
        ((status == 1))
        # Each part's source package and version, however the lines wrap.
        run tr '\n' ' ' <"$copyright"
        [[ $output == *"source package $(source_of "$libc")"* ]]
        [[ $output == *"source package $(source_of "$libstdcxx")"* ]]
    done < <(architectures)
}

@test "BUILDINFO names the commit, its tag, the options, each root's packages and each architecture's suite and toolchain" {
    local buildinfo=$one/dist/BUILDINFO root
    [[ $(head -n 1 "$buildinfo") == "Format: sablona BUILDINFO 3" ]]
    grep -qx "Commit: $(git -C "$one" rev-parse HEAD)" "$buildinfo"
    # The commit's very bytes, which name it.
    [[ $(sed -n 's/^Commit-Object: //p' "$buildinfo" | base64 -d | git -C "$one" hash-object -t commit --stdin) == \
        "$(git -C "$one" rev-parse HEAD)" ]]
    grep -qx "Tag: untagged" "$buildinfo"
    grep -qx "Source-Date-Epoch: $(git -C "$one" log -1 --format=%ct)" "$buildinfo"
    grep -qx "Maintainer: $maintainer" "$buildinfo"
    [[ $(recorded Cmake-Options "" "$buildinfo") == "$option" ]]
    # The tools are the packaging root's, each at the version its list of
    # packages gives.
    root=$(recorded Packaging-Suite "" "$buildinfo")
    [[ $root == trixie ]]
    # Every package of each root, with its version and the SHA-256 the
    # archive's index gives its file.
    run recorded Root-Packages "Root: $root" "$buildinfo"
    [[ ${#lines[@]} -gt 100 ]]
    local package at hash
    while read -r package at hash; do
        [[ $hash =~ ^[0-9a-f]{64}$ ]] || { echo "no SHA-256 of $package $at: $hash"; return 1; }
    done <<<"$output"
    grep -qx "Cmake: cmake version [0-9.]* (cmake $(awk '$1 == "cmake:amd64" { print $2 }' <<<"$output"))" "$buildinfo"
    grep -qx "Git: git version [0-9.]* (git $(awk '$1 == "git:amd64" { print $2 }' <<<"$output"))" "$buildinfo"
    # Each root's suite and companions, with the Date of each Release file.
    while read -r root; do
        run recorded Root-Dists "Root: $root" "$buildinfo"
        [[ $output =~ ^"$root "[A-Z][a-z]{2},\ [0-9]+\ [A-Z][a-z]{2}\ 20[0-9]{2}\ [0-9:]{8}\ UTC$'\n'"$root-updates "[^$'\n']+$'\n'"$root-security "[^$'\n']+$ ]]
    done < <(recorded Root "" "$buildinfo")
    run grep -F '( )' "$buildinfo"
    ((status == 1))
    while each; do
        local suite gcc libc libstdcxx libgcc first compiler
        libraries
        run paragraph "$arch"
        echo "$output"
        # The first suite of its row, or a later one with the reason why
        # each before it was not taken.
        first=${suites%% *}
        [[ $suite == "$first" || $output == *$'\nFallbacks:\n '"$first: "?* ]]
        [[ " $suites " == *" $suite "* ]]
        [[ $output == *"C-Library: $libc"$'\n'* ]]
        [[ $output == *"C++-Library: $libstdcxx"$'\n'* ]]
        [[ $output == *$'\n '"$libc $(version_of "$libc") "* ]]
        [[ $output == *$'\n '"$libstdcxx $(version_of "$libstdcxx") "* ]]
        [[ $output == *$'\n '"$libgcc $(version_of "$libgcc") "* ]]
        # The suite's own compiler, and binutils, from its root.
        [[ $output =~ Compiler:\ [^$'\n']*\ \(g\+\+-${gcc#gcc-}(-[a-z0-9_-]+)?\ [0-9] ]]
        [[ $output =~ Binutils:\ [^$'\n']*\ \(binutils-[a-z0-9_-]+\ [0-9] ]]
        compiler=$(sed -n 's/^Compiler: .* (\([^ ]*\) \([^ ]*\))$/\1:amd64 \2/p' <<<"$output")
        # shellcheck disable=SC2086 # NAME:ARCH VERSION, two words
        root_holds "$suite" $compiler "$buildinfo"
        [[ $output =~ Linked-Glibc:\ 2\.[0-9]+-[^$'\n']+ ]]
    done < <(architectures)
    # riscv64 is built in Debian 13, which has it; Debian 12 has none.
    [[ $(suite_of riscv64) == trixie ]]
    # Where Debian patches each: mipsel nowhere, as Debian 12's security
    # archive no longer carries it and Debian 13 has none; amd64 in its
    # suite, which it is built in.
    [[ $(paragraph mipsel) == *$'\n'"Security-Updates: none: no Debian suite patches mipsel any more; bookworm-security carries no mipsel"$'\n'* ]]
    [[ $(paragraph amd64) == *$'\n'"Security-Updates: $(suite_of amd64)-security"$'\n'* ]]
    # The last line, a paragraph of its own, sums every line before it.
    [[ $(tail -n 2 "$buildinfo" | head -n 1) == "" ]]
    [[ $(tail -n 1 "$buildinfo") == "Checksum: $(sed '$d' "$buildinfo" | sha256sum | cut -d ' ' -f 1)" ]]
}

@test "the Debian changelog's latest version is the project's version" {
    run sed -n '1s/^sablona (\([^)]*\)).*/\1/p' "$one/packaging/debian/changelog"
    [[ $output == "$version" ]]
}

@test "a committed changelog that does not carry the version stops the release with status 1" {
    snapshot clone
    sed -i "1s/^sablona ([^)]*)/sablona (0.0.1)/" clone/packaging/debian/changelog
    git -C clone -c user.name=test -c user.email=test@example.org commit -qam "Changelog for 0.0.1"
    run clone/packaging/release
    echo "$output"
    [[ $status -eq 1 && $output == *"$version"*"packaging/debian/changelog"*"0.0.1"* ]]
    [[ ! -e clone/dist ]]
}

@test "a maintainer that is not one line 'Name <address>' is refused" {
    local bad
    snapshot clone
    # A terminal's control sequence in C1's code (U+009B), a name that
    # would pass for an option, U+110000, a right-to-left override, a line
    # separator and a fullwidth "<": each stops the release with status 2
    # before anything is fetched or built.
    for bad in $'Jane Doe <jane@example.org>\nEssential: yes' 'Jane Doe' '<jane@example.org>' \
        $'Jane \xc2\x9b2J <jane@example.org>' $'Jane \xff <jane@example.org>' '-oJane <jane@example.org>' \
        $'Jane \xf4\x90\x80\x80 <jane@example.org>' $'Jane \xe2\x80\xaegro.elpmaxe@m <jane@example.org>' \
        $'Jane\xe2\x80\xa8Essential: yes <jane@example.org>' $'Jane \xef\xbc\x9cm@example.org <jane@example.org>'; do
        SABLONA_MAINTAINER=$bad SABLONA_WORK=$PWD/work run clone/packaging/release
        [[ $status -eq 2 && $output == *SABLONA_MAINTAINER* && ! -e work ]] ||
            { echo "$(printf %q "$bad"): expected status 2 naming SABLONA_MAINTAINER, nothing made, got $status: $output"; return 1; }
    done
}

@test "a CMake option BUILDINFO cannot record stops the release with status 2, naming it, before anything is built" {
    local row given named
    snapshot clone
    # The options given, then the one named.
    local rows=(
        "-DCMAKE_VERBOSE_MAKEFILE=ON|-DCMAKE_VERBOSE_MAKEFILE=ON"
        "-G Ninja|-G"
        "--foo|--foo"
        "-DSABLONA_STATIC=on|-DSABLONA_STATIC=on"
        "$option -DCMAKE_CXX_COMPILER_LAUNCHER=/bin/sh|-DCMAKE_CXX_COMPILER_LAUNCHER=/bin/sh"
        "$option $option|$option is given twice"
    )
    for row in "${rows[@]}"; do
        read -ra given <<<"${row%%|*}"
        named=${row#*|}
        SABLONA_WORK=$PWD/work run clone/packaging/release "${given[@]}"
        [[ $status -eq 2 && $output == *"$named"* && ! -e work ]] ||
            { echo "${given[*]}: expected status 2 naming '$named', nothing made, got $status: $output"; return 1; }
    done
}

@test "a missing emulator or mmdebstrap stops the release at once, naming the package to install" {
    local hidden dir
    snapshot clone
    for hidden in qemu-aarch64-static mmdebstrap; do
        # This machine's PATH, less the one command.
        rm -rf bin work
        mkdir bin
        for dir in ${PATH//:/ }; do
            ln -s "$dir"/* bin/ 2>/dev/null || true
        done
        rm -f "bin/$hidden"
        PATH=$PWD/bin SABLONA_WORK=$PWD/work run clone/packaging/release
        echo "$output"
        [[ $status -eq 1 && $output == *"apt-get install "* ]]
        [[ $output == *"$([[ $hidden == qemu* ]] && echo qemu-user-static || echo mmdebstrap)"* ]]
        # Stopped before anything was fetched or built.
        [[ ! -e work ]]
    done
}

# The link's map and the compiler's list of headers of an architecture's
# build, each path made absolute, here, and free of .., without the
# linker's own stubs.  The build ran in a root that saw the work directory
# as /sablona/work.
loaded() {
    sed -n 's/^LOAD //p' "$work/$arch/build/sablona.map" | grep -vx 'linker stubs' |
        sed "s|^/sablona/work/|$work/|" | (cd "$work/$arch/build" && xargs -d '\n' realpath)
}
headers() {
    sed -e 's/\\$//' -e 's/^[^:]*://' "$work/$arch/build"/CMakeFiles/sablona.dir/*.o.d | tr ' ' '\n' |
        grep . | sed "s|^/sablona/work/|$work/|" | (cd "$work/$arch/build" && xargs -d '\n' realpath)
}

@test "each architecture links its libraries and reads its headers from its own sysroot, and nothing else" {
    local sysroot file count=0
    while each; do
        count=$((count + 1))
        sysroot=$(realpath "$work/$arch/sysroot")
        run loaded
        echo "$arch: $output"
        # The C library's, the C++ library's and GCC's, and the start files.
        for file in libc.a libstdc++.a libgcc.a libgcc_eh.a crt1.o crti.o crtbegin crtend.o crtn.o; do
            [[ $output == *"$sysroot/"*"/$file"* ]]
        done
        while IFS= read -r file; do
            [[ $file == "$sysroot"/* || $file == */CMakeFiles/sablona.dir/sablona.cpp.o ]]
        done <<<"$output"
        run headers
        [[ $output == *"$sysroot/usr/include/stdio.h"* && $output == *"$sysroot/usr/include/c++/"*/iostream* ]]
        while IFS= read -r file; do
            [[ $file == "$sysroot"/* || $file == */sablona.cpp ]]
        done <<<"$output"
    done < <(architectures)
    ((count == $(architectures | wc -l)))
}

@test "an architecture's build fails when its sysroot lacks libc.a, rather than link another" {
    mkdir work
    cp -R "$work/release" "$work/src" "$work/lock" "$work/arm64" work/
    rm work/arm64/sysroot/usr/lib/aarch64-linux-gnu/libc.a
    # The build part, in arm64's root, as the release runs it.
    # shellcheck disable=SC2016 # expanded by the shell inside
    run bash -c '. "$1/packaging/lib.bash" && work=$2 && part "$3" build arm64' \
        _ "$one" "$PWD/work" "$(suite_of arm64)"
    echo "$output"
    ((status == 1))
    [[ $output == *"libc.a"* && $output == *"the arm64 build failed"* ]]
}

@test "BUILDINFO lists each sysroot's packages at the archive's versions of its suite, with the SHA-256 of its index and of the file" {
    local fields package listed hash deb suite gcc libc libstdcxx libgcc
    while each; do
        libraries
        listed=$(recorded Sysroot-Packages "Architecture: $arch" "$one/dist/BUILDINFO")
        echo "$arch ($suite): $listed"
        [[ $(wc -l <<<"$listed") == 5 ]]
        for package in "libc6:$arch" "$libc" "$libstdcxx" "$libgcc" linux-libc-dev; do
            # Debian 13's kernel headers are one package of all
            # architectures, Debian 12's one an architecture.
            [[ $package != linux-libc-dev ]] || ! grep -q "^linux-libc-dev:$arch " <<<"$listed" ||
                package+=:$arch
            fields=$(index "$package")
            hash=$(control_field "$fields" SHA256)
            grep -qxF "$package $(control_field "$fields" Version) $hash" <<<"$listed"
            deb=$cache/debs/$(basename "$(control_field "$fields" Filename)")
            [[ $(sha256sum <"$deb" | cut -d ' ' -f 1) == "$hash" ]]
        done
    done < <(architectures)
}

# unsum FILE: FILE, a BUILDINFO, with its last line made anew to sum the
# lines before it, as a BUILDINFO changed on purpose would be.
# without_signatures BUILDINFO: BUILDINFO but for what a signature and
# the day change: the signed .rpm packages' sums, the Checksum, the Dates
# of the Release files.
without_signatures() {
    awk '/^$/ { skip = 0 } /^[A-Z]/ { skip = $1 ~ /^(Signed-Checksums-Sha256|Checksum|Root-Dists):$/ } !skip' "$1"
}

unsum() {
    sed -i '$d' "$1"
    echo "Checksum: $(sha256sum <"$1" | cut -d ' ' -f 1)" >>"$1"
}

# Every due below reads the lists the release was made from, as the cache
# keeps them: what the archive publishes meanwhile changes no verdict.
@test "packaging/due says a release is due when the archive has a newer package than BUILDINFO lists, names what no suite patches, and cannot tell from a BUILDINFO the index belies or that leaves out what a release is made of" {
    export SABLONA_LISTS=kept
    run "$one/packaging/due" "$one/dist/BUILDINFO"
    echo "$output"
    # Only a mirror that now serves what it did not when the release fell
    # back from it can make a release due on the very lists it was made of.
    if ((status == 1)) && ! grep 'a release is due' <<<"$output" | grep -vq 'now serves its packages: a release is due'; then
        skip "a suite the release fell back from now serves its packages, so a release is due"
    fi
    [[ $status -eq 0 && $output == *"is its suite's newest"* ]]
    # Debian 12's security archive carries no mips, and Debian 13 none at all.
    [[ $output == *"mipsel: no Debian suite patches it any more: bookworm-security carries no mipsel"* ]]
    # One that fell back from Debian 13 as a mirror lags is still patched
    # there, and not said to be unpatched; where Debian 12's security
    # archive still carries it (ppc64el), nothing need be said.
    local fallen security
    while read -r fallen security; do
        [[ $output != *"$fallen: no Debian suite patches"* ]]
        if [[ $security == bookworm-security ]]; then
            [[ $output != *"$fallen: bookworm-security carries no"* ]]
        else
            [[ $output == *"$fallen: bookworm-security carries no $fallen, but trixie-security does"* ]]
        fi
    done < <(awk '/^Architecture: / { a = $2 } /^ trixie: / { f[a] = 1 }
        /^Security-Updates: / && f[a] { print a, $2 }' "$one/dist/BUILDINFO")
    # The WASI module and the Windows executable are patched as the roots'
    # architecture is.
    [[ $output != *"wasm32-wasi: no Debian suite patches"* && $output != *"windows-x86_64: no Debian suite patches"* ]]
    # Each row: a sed program that changes the release's BUILDINFO, the
    # status due then gives and a line it says.  The index holds the
    # versions the release recorded, with their SHA-256, so an older one is
    # a release due, and a newer one, or another SHA-256, one the archive
    # never had.
    local libc hash suite zeros others target package at
    read -r _ libc hash < <(recorded Sysroot-Packages "Architecture: arm64" "$one/dist/BUILDINFO" | grep '^libc6-dev:arm64 ')
    [[ -n $libc && -n $hash ]]
    suite=$(suite_of arm64) zeros=$(printf '0%.0s' {1..64})
    others=$("$one/packaging/table" debian | grep -vx amd64 | sed 's/^/the architecture /' | paste -sd ';' | sed 's/;/, /g')
    local rows=(
        "s/^\( libc6-dev:arm64\) $libc /\1 2.30-1 /|1|arm64: libc6-dev 2.30-1, the archive's $suite has $libc: a release is due"
        "s/^\( libc6-dev:arm64 $libc\) /\1+99 /|2|arm64: libc6-dev $libc+99 is no version $suite's index has had: its newest is $libc"
        "s/^\( libc6-dev:arm64 $libc\) $hash\$/\1 $zeros/|2|arm64: libc6-dev $libc has the SHA-256 $zeros, but $suite's index gives it $hash"
        "/^ libc6-dev:armhf /d|2|armhf: its Sysroot-Packages name no libc6-dev, which its sysroot is unpacked from"
        "/^Architecture: armhf\$/,/^\$/{/^Sysroot-Packages:\$/,/^C-Library: /{/^C-Library: /!d}}|2|gives no Sysroot-Packages"
        "/^Architecture: /,/^\$/{/^Architecture: amd64\$/,/^\$/!d}|2|it lacks $others"
        "/^Target: wasm32-wasi\$/,/^\$/{/^Linked-Packages:\$/,/^\$/{/^\$/!d}}|2|gives no Linked-Packages"
    )
    # So for a package the WASI module or the Windows executable links,
    # against what the packaging root would hold.
    for target in wasm32-wasi windows-x86_64; do
        read -r package at < <(linked "$target")
        rows+=(
            "/^Target: $target\$/,/^\$/s/^ $package .*/ $package 0.1-1/|1|$target: $package 0.1-1, the archive's trixie has $at: a release is due"
            "/^Target: $target\$/,/^\$/s/^\( $package .*\)/\1+99/|2|$target: $package $at+99 is newer than the $at the packaging root of trixie would hold"
        )
    done
    local row program expected said failed=0
    for row in "${rows[@]}"; do
        IFS='|' read -r program expected said <<<"$row"
        sed -e "$program" "$one/dist/BUILDINFO" >BUILDINFO
        ! cmp -s BUILDINFO "$one/dist/BUILDINFO" || { echo "'$program' changes nothing"; failed=1; continue; }
        unsum BUILDINFO
        run "$one/packaging/due" BUILDINFO
        # Due says that a release is due only where it is, and only when it
        # can tell.
        if ((status != expected)) || [[ $output != *"$said"* ]] ||
            [[ $(grep ': a release is due$' <<<"$output") != "$([[ $expected != 1 ]] || echo "$said")" ]]; then
            echo "'$program': expected status $expected saying '$said', got $status: $output"
            failed=1
        fi
    done
    ((!failed))
    run "$one/packaging/due" no-such-file
    [[ $status -eq 2 && $output == *"no BUILDINFO"* ]]
    # A failure on the way (here a cache that cannot be made) is no
    # release due.
    SABLONA_CACHE=/dev/null/cache run "$one/packaging/due" "$one/dist/BUILDINFO"
    echo "$output"
    ((status == 2))
    printf 'Architecture: amd64\nSysroot package: libc6:amd64 2.36-1\n' >old
    run "$one/packaging/due" old
    [[ $status -eq 2 && $output == *"no BUILDINFO this command reads"* ]]
}

# refusing_archive: in the case's directory, cache/, whose lists, roots
# and packages are the first release's, but for arm64's C library, which
# must be asked of the archive for the archive to refuse it; and
# bin/apt-get, which answers 404 for that library in Debian 13 (the
# release's apt configuration of each suite lies in a directory of the
# suite's name), as a partial mirror does, and passes all else on.
refusing_archive() {
    mkdir bin cache cache/debs
    ln -s "$cache/apt" "$cache/roots" cache/
    find "$cache/debs" -maxdepth 1 -name '*.deb' ! -name 'libc6_*_arm64.deb' -exec ln -s -t cache/debs {} +
    cat >bin/apt-get <<'SCRIPT'
#!/bin/sh
for arg; do
    case "$APT_CONFIG $arg" in
    */trixie/*" libc6:arm64"*)
        echo "Err:1 http://archive.example/debian libc6 arm64" >&2
        echo "  404  Not Found" >&2
        exit 100 ;;
    esac
done
exec /usr/bin/apt-get "$@"
SCRIPT
    chmod +x bin/apt-get
}

# fallen_back BUILDINFO: the first release's BUILDINFO, but arm64 built in
# Debian 12 with Debian 12's packages, fallen back from Debian 13, as on a
# mirror that did not serve its Debian 13 libraries: what due is given on
# a mirror that lags, made on any mirror.
fallen_back() {
    local package fields lines=() packages=(libc6:arm64 libc6-dev:arm64 libstdc++-12-dev:arm64 libgcc-12-dev:arm64
        linux-libc-dev:arm64)
    mkdir bookworm-index
    offered bookworm-index bookworm "${packages[@]}"
    for package in "${packages[@]}"; do
        fields=$(cat "bookworm-index/$package")
        lines+=(" $package $(control_field "$fields" Version) $(control_field "$fields" SHA256)")
    done
    awk -v sysroot="$(printf '%s\n' "${lines[@]}")" '
        /^Architecture: / { arm64 = $2 == "arm64" }
        arm64 && /^Suite: trixie$/ {
            print "Suite: bookworm"
            print "Fallbacks:"
            print " trixie: the archive lists libc6:arm64 2.41-1 but does not serve it"
            next
        }
        arm64 && /^Sysroot-Packages:$/ { print; print sysroot; items = 1; next }
        items && /^ / { next }
        { items = 0 }
        arm64 && /^(C\+\+-Library|Gcc-Runtime): / { sub(/-14-/, "-12-") }
        { print }' "$one/dist/BUILDINFO" >"$1"
    unsum "$1"
    grep -qx ' libstdc++-12-dev:arm64 .*' "$1"
}

@test "packaging/due says a release is due when a suite an architecture fell back from serves its packages again, and not while it does not, and when its own no longer does" {
    fallen_back BUILDINFO
    SABLONA_LISTS=kept run "$one/packaging/due" BUILDINFO
    echo "$output"
    ((status == 1))
    [[ $(grep 'a release is due' <<<"$output") == "arm64: trixie, which the last release fell back from, now serves its packages: a release is due" ]]
    # An archive that lists arm64's Debian 13 C library but does not serve
    # it, as before: nothing is due.
    refusing_archive
    PATH=$PWD/bin:$PATH SABLONA_CACHE=$PWD/cache SABLONA_LISTS=kept run "$one/packaging/due" BUILDINFO
    echo "$output"
    [[ $status -eq 0 && $output == *"no suite fallen back from serves its packages yet"* ]]
    # The same archive, to the release built in Debian 13: a release now
    # falls back, so one is due.
    [[ $(suite_of arm64) == trixie ]]
    PATH=$PWD/bin:$PATH SABLONA_CACHE=$PWD/cache SABLONA_LISTS=kept run "$one/packaging/due" "$one/dist/BUILDINFO"
    echo "$output"
    ((status == 1))
    [[ $(grep 'a release is due' <<<"$output") == "arm64: trixie no longer serves its packages (the archive lists libc6:arm64 "*" but does not serve "*"), and bookworm does: a release is due" ]]
}

@test "packaging/part makes one artefact of the release again alone, in its root, the same bytes, and refuses a part there is none of" {
    # A copy of the first release's work directory, of what these parts
    # read: arm64's packaging in the packaging root (Debian 13's), and
    # mipsel's build in Debian 12's, its own.  The roots are found by the
    # locks alone: a root's path written into the work directory, here one
    # that is no root at all, is never entered.
    mkdir work work/dist work/lock
    cp -R "$work/release" "$work/src" "$work/roots" "$work/arm64" "$work/mipsel" work/
    cp "$work"/lock/{trixie,bookworm,arm64,mipsel} work/lock/
    mkdir -p elsewhere/usr/bin
    sed -i "1i Root-Path: $PWD/elsewhere" work/roots/*
    local deb=sablona_${version}_arm64.deb
    run "$one/packaging/part" "$PWD/work" deb arm64
    echo "$output"
    ((status == 0))
    cmp "work/dist/$deb" "$one/dist/$deb"
    # The build runs as the builder, with no capability and no way to gain
    # one, and writes nothing of the root's: a source that asks for more
    # is refused it, and the executable is the same.
    cat >>"work/src/sablona-$version/CMakeLists.txt" <<'PROBE'
execute_process(COMMAND sh -c "id -u; grep -E '^(NoNewPrivs|CapEff|CapBnd):' /proc/self/status; touch /etc/probed || echo refused; chroot / true || echo refused"
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/probe ERROR_QUIET)
PROBE
    rm work/mipsel/build/sablona
    run "$one/packaging/part" "$PWD/work" build mipsel
    echo "$output"
    ((status == 0))
    cmp work/mipsel/build/sablona <(tar -xOzf "$one/dist/sablona-$version-Linux-mips.tar.gz" \
        "sablona-$version-Linux-mips/bin/sablona")
    grep -qx '^Compiler: .*(g++-12-mipsel-linux-gnu .*' work/mipsel/record
    diff - work/mipsel/build/probe <<PROBED
$builder
CapEff:	0000000000000000
CapBnd:	0000000000000000
NoNewPrivs:	1
refused
refused
PROBED
    [[ $(stat -c %u work/release) == 0 && $(stat -c %u work/lock) == 0 ]]
    # Made again, it answers, under its emulator.
    run "$one/packaging/part" "$PWD/work" answer mipsel
    echo "$output"
    ((status == 0))
    run "$one/packaging/part" "$PWD/work" release
    [[ $status -eq 2 && $output == *"no part 'release'"* ]]
    local name part
    for part in build answer; do
        for name in windows ../arm64 no-such-arch; do
            run "$one/packaging/part" "$PWD/work" "$part" "$name"
            [[ $status -eq 2 && $output == *"$part takes an architecture that $PWD/work was released for"* ]]
        done
    done
    # choose takes an architecture or a suite; fetch one locked, root a
    # suite locked.
    local given arg
    for given in "choose no-such-arch" "choose ../arm64" "choose " "fetch trixie" "fetch armel" "fetch " \
        "root arm64" "root sid"; do
        read -r name arg <<<"$given"
        run "$one/packaging/part" "$PWD/work" "$name" "$arg"
        [[ $status -eq 2 && $output == *"$name takes an architecture or suite that $PWD/work was released for"* ]] ||
            { echo "$given: $output"; return 1; }
    done
}

@test "what each architecture and root is built of is locked before anything is built: BUILDINFO's very lines, chosen again the same, and a lock the archive cannot serve stops its part" {
    local buildinfo=$one/dist/BUILDINFO suite name
    # Each architecture's lock: its suite, whence it fell back, its five
    # packages by version and SHA-256, as BUILDINFO records them.
    while each; do
        diff "$work/lock/$arch" <(paragraph "$arch" |
            awk '/^[A-Z]/ { keep = $1 ~ /^(Architecture|Suite|Fallbacks|Sysroot-Packages):$/ } keep')
    done < <(architectures)
    # Each root's lock, worked out from the lists alone before the root
    # was made, holds just what the root holds.
    while read -r suite; do
        [[ $(recorded Root-Packages "" "$work/lock/$suite" | wc -l) -gt 100 ]]
        diff <(recorded Root-Packages "" "$work/lock/$suite") <(recorded Root-Packages "Root: $suite" "$buildinfo")
    done < <(recorded Root "" "$buildinfo")
    # Chosen again from the same lists, in a copy of the work directory,
    # an architecture and a root are locked the same.
    mkdir work
    cp -R "$work/release" "$work/lock" work/
    for name in arm64 mipsel trixie bookworm; do
        SABLONA_LISTS=kept run "$one/packaging/part" "$PWD/work" choose "$name"
        echo "$output"
        ((status == 0))
        cmp "work/lock/$name" "$work/lock/$name"
    done
    # A lock naming what the archive does not serve stops the part that
    # reads it, naming it, before it makes anything.
    sed -i 's/^\( cmake:amd64\) [^ ]* /\1 3.0-1~gone /' work/lock/trixie
    SABLONA_LISTS=kept run "$one/packaging/part" "$PWD/work" root trixie
    echo "$output"
    [[ $status -eq 1 && $output == *"the archive no longer serves cmake:amd64=3.0-1~gone of trixie's root"* ]]
    [[ $output != *"making a root"* ]]
    sed -i 's/^\( libc6-dev:arm64 [^ ]*\) [0-9a-f]*$/\1 '"$(printf 0%.0s {1..64})"'/' work/lock/arm64
    SABLONA_LISTS=kept run "$one/packaging/part" "$PWD/work" fetch arm64
    echo "$output"
    [[ $status -eq 1 && $output == *"the archive's libc6-dev:arm64="*" is not the locked file: SHA-256 "*", locked $(printf 0%.0s {1..64})"* ]]
}

# One release besides the first, made so as to differ from it in every way
# that must not change a byte, checks all of these at once.
@test "a release made elsewhere, later, from paths with a space, &, + and a quote, with another umask, an uncommitted version, the user's git settings and attributes and a hostile environment has the same bytes, and signed, verifies, .rpm packages too" {
    local key weird="$BATS_FILE_TMPDIR/a b&c+d'e"
    export GNUPGHOME=$weird/gnupg
    mkdir -p "$weird/home/.config/git" "$weird/xdg/git"
    mkdir -m 700 "$GNUPGHOME"
    gpg --batch --passphrase '' --quick-generate-key 'Release Test <release@example.org>' ed25519 sign never
    key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    gpg --batch --export "$key" >"$BATS_FILE_TMPDIR/key.gpg"
    gpg --batch --armor --export "$key" >"$BATS_FILE_TMPDIR/key.asc"
    snapshot "$two"
    # A version changed but not committed, which is not released.
    sed -i 's/^project(sablona VERSION [0-9.]*/project(sablona VERSION 9.9.9/' "$two/CMakeLists.txt"
    # Git settings and attributes of the clone's, the user's and XDG's that
    # would turn every line end into CRLF, expand keywords and leave the
    # README out of a plain `git archive`.
    git -C "$two" config core.autocrlf true
    git -C "$two" config core.eol crlf
    printf '* text eol=crlf ident\nREADME.md export-ignore\n' >"$two/.git/info/attributes"
    cp "$two/.git/info/attributes" "$weird/home/.config/git/attributes"
    # And an ignore file of the user's that would leave every file out of
    # what git adds (the rebuild from the source archive adds them).
    printf '*\n' >"$weird/home/.config/git/ignore"
    cp "$two/.git/info/attributes" "$weird/xdg/git/attributes"
    printf '[core]\n\tautocrlf = true\n' >"$weird/home/.gitconfig"
    # The archive's lists, packages and roots as the first release left
    # them, under a name of the same kind, the lists not fetched again: the
    # two are made of the same packages.
    ln -s "$cache" "$weird/cache"
    sleep 1
    run --separate-stderr bash -c 'umask 077 && "$@"' _ env HOME="$weird/home" XDG_CONFIG_HOME="$weird/xdg" \
        GIT_DIR=/nonexistent GIT_WORK_TREE=/nonexistent GIT_CONFIG_PARAMETERS="'core.autocrlf'='true'" \
        GZIP=-1 TAR_OPTIONS=--owner=4321 XZ_DEFAULTS=-0 XZ_OPT=-0 LANG=de_DE.UTF-8 LC_ALL=fr_FR.UTF-8 \
        TZ=Pacific/Kiritimati CC=false CXX=false CPPFLAGS=-DNDEBUG=0 CFLAGS=-O0 CXXFLAGS=-O0 \
        LDFLAGS=-Wl,--build-id=none CMAKE_TOOLCHAIN_FILE=/nonexistent.cmake \
        CMAKE_BUILD_TYPE=Debug CMAKE_GENERATOR=Ninja CMAKE_EXPORT_COMPILE_COMMANDS=OFF \
        SABLONA_CACHE="$weird/cache" SABLONA_LISTS=kept SABLONA_WORK="$weird/work" \
        SABLONA_SIGNING_KEY="$key" SABLONA_MAINTAINER="$maintainer" "$two/packaging/release" "$option"
    echo "$stderr"
    ((status == 0))
    [[ $stderr == *"uncommitted changes"* ]]
    # The same bytes, but for the signatures the .rpm packages now carry,
    # and what names them: the SBOM's hashes of them, BUILDINFO's lines of
    # them and SHA256SUMS's.  The packages' headers and payloads are the
    # same.
    # BUILDINFO's Dates of the Release files are the day's: the archive
    # signs them again now and then, whatever it holds, and a date alone
    # changes nothing.  Should it have published a package between the two
    # releases, they were made of different packages, and nothing can be
    # compared; any other difference is a fault.
    local made_of='^(Licence-Texts|Cmake|Git|Packaging|Compiler|Binutils|Linker|Node|Suite|Security-Updates): |^ [^ ]+ [^ ]+( [0-9a-f]{64})?$|^ [a-z]+: '
    if ! diff <(without_signatures "$one/dist/BUILDINFO") <(without_signatures "$two/dist/BUILDINFO"); then
        if ! diff <(grep -E "$made_of" "$one/dist/BUILDINFO") <(grep -E "$made_of" "$two/dist/BUILDINFO") >/dev/null; then
            skip "the archive published packages between the two releases (above), which were made of different ones"
        fi
        false
    fi
    diff <(grep -v -e '\.rpm$' -e '\.cdx\.json$' -e ' BUILDINFO$' "$one/dist/SHA256SUMS") \
        <(grep -v -e '\.rpm$' -e '\.cdx\.json$' -e ' BUILDINFO$' "$two/dist/SHA256SUMS")
    [[ $(recorded Signed-Checksums-Sha256 "" "$two/dist/BUILDINFO" | grep -c '\.rpm$') == $(architectures | wc -l) ]]
    local rpm_file unsigned='del(.components[] | select(.name | endswith(".rpm") or . == "BUILDINFO") | .hashes)'
    diff <(jq "$unsigned" "$one/dist/sablona-$version.cdx.json") <(jq "$unsigned" "$two/dist/sablona-$version.cdx.json")
    mkdir rpmdb
    rpm --dbpath "$PWD/rpmdb" --initdb
    rpm --dbpath "$PWD/rpmdb" --import "$BATS_FILE_TMPDIR/key.asc"
    for rpm_file in "$one"/dist/*.rpm; do
        [[ $(rpm -qp --qf '%{SHA256HEADER} %{PAYLOADSHA256}' "$rpm_file") == \
            "$(rpm -qp --qf '%{SHA256HEADER} %{PAYLOADSHA256}' "$two/dist/${rpm_file##*/}")" ]]
        run rpm --dbpath "$PWD/rpmdb" -K "$two/dist/${rpm_file##*/}"
        [[ $status -eq 0 && $output == *": digests signatures OK" ]]
        # Unsigned, the first release's carry digests only.
        run rpm --dbpath "$PWD/rpmdb" -K "$rpm_file"
        [[ $output == *": digests OK" ]]
    done
    tar -xOzf "$two/dist/sablona-$version.tar.gz" "sablona-$version/CMakeLists.txt" |
        grep -q "^project(sablona VERSION $version "
    # The signature verifies with the key's public half, and not once
    # SHA256SUMS is changed.
    head -n 1 "$two/dist/SHA256SUMS.asc" | grep -qx -- '-----BEGIN PGP SIGNATURE-----'
    gpgv --keyring "$BATS_FILE_TMPDIR/key.gpg" "$two/dist/SHA256SUMS.asc" "$two/dist/SHA256SUMS"
    # So with README's check, which takes GOODSIG, and with the part.
    (cd "$two/dist" && cp "$BATS_FILE_TMPDIR/key.gpg" "$BATS_TEST_TMPDIR/sablona-key.gpg" &&
        gpgv --status-fd 1 --keyring "$BATS_TEST_TMPDIR/sablona-key.gpg" SHA256SUMS.asc SHA256SUMS |
        grep '^\[GNUPG:\] GOODSIG ')
    "$two/packaging/verify" "$BATS_FILE_TMPDIR/key.gpg" "$two/dist"
    "$two/packaging/verify" "$key" "$two/dist"
    # A byte more, so that the file differs whatever its first byte was.
    sed '1s/^/0/' "$two/dist/SHA256SUMS" >SHA256SUMS
    run gpgv --keyring "$BATS_FILE_TMPDIR/key.gpg" "$two/dist/SHA256SUMS.asc" SHA256SUMS
    ((status != 0))
    # Unsigned, the first release said so and wrote no signature.
    grep -q 'the release is unsigned' "$made/release.log"
    [[ ! -e $one/dist/SHA256SUMS.asc ]]
}

# hostile COMMAND...: COMMAND with the user's git settings and attributes
# and an environment that would change bytes if a part let them in.
hostile() {
    local weird="$BATS_FILE_TMPDIR/a b&c+d'e"
    # Shell options through SHELLOPTS and BASHOPTS (noglob would make every
    # * a word of its own, xpg_echo every \n in an echo a line end), code
    # that BASH_ENV runs before a part's first line (an IFS that splits
    # words at colons alone), an exported function standing in for a
    # command, and settings of make's under names no shell can unset (a
    # recipe's shell flags that run nothing, a prerequisite none makes).
    printf 'IFS=:\n' >"$BATS_FILE_TMPDIR/bash_env"
    bash -c 'umask 077 && "$@"' _ env HOME="$weird/home" XDG_CONFIG_HOME="$weird/xdg" GIT_DIR=/nonexistent \
        GZIP=-1 TAR_OPTIONS=--owner=4321 XZ_DEFAULTS=-0 LANG=de_DE.UTF-8 TZ=Pacific/Kiritimati CXX=false \
        CXXFLAGS=-O0 LDFLAGS=-Wl,--build-id=none SHELLOPTS=noglob BASHOPTS=xpg_echo \
        BASH_ENV="$BATS_FILE_TMPDIR/bash_env" 'BASH_FUNC_cmp%%=() { return 0; }' \
        '.SHELLFLAGS=-c :' .EXTRA_PREREQS=/nonexistent SABLONA_CACHE="$weird/cache" GNUPGHOME="$weird/gnupg" "$@"
}

# The download suffices: no clone, only the release's own source archive,
# unpacked.
@test "packaging/rebuild makes the signed release again from its BUILDINFO and its source archive alone, unpacked, in a hostile environment, every file the same" {
    [[ -f $two/dist/BUILDINFO ]] || skip "the signed release of the case before was not made"
    local unpacked=$BATS_FILE_TMPDIR/unpacked
    mkdir "$unpacked"
    tar -xzf "$two/dist/sablona-$version.tar.gz" -C "$unpacked"
    [[ ! -e $unpacked/sablona-$version/.git ]]
    SABLONA_LISTS=kept run hostile "$unpacked/sablona-$version/packaging/rebuild" --key "$BATS_FILE_TMPDIR/key.gpg" \
        --keep "$BATS_FILE_TMPDIR/rebuilt" "$two/dist/BUILDINFO" "$two/dist"
    echo "$output"
    [[ $status -eq 0 && $output == *"every file of sablona $version is the same"* ]]
    # The verdict asks packaging/due of the lists the rebuild read, in the
    # same environment, and due can tell.
    [[ $output != *"packaging/due cannot tell"* ]]
    [[ $output == *"$unpacked/sablona-$version is no clone: its files are the tree of the commit $(git -C "$one" rev-parse HEAD)"* ]]
    # The version the verdict names is the commit's own; its signature the
    # key's named, and that key's alone.
    [[ $output == *"made again from $(git -C "$one" rev-parse HEAD) (untagged); SHA256SUMS.asc verifies with the key named"* ]]
    [[ $output == *"good signature of SHA256SUMS by $(gpg --with-colons --show-keys "$BATS_FILE_TMPDIR/key.gpg" |
        awk -F : '$1 == "fpr" { print $10; exit }')"* ]]
}

# The one rebuild of the suite, as the case before kept it, against copies
# of the release changed.
@test "packaging/rebuild names each file of the release that differs, a package signed by anyone among them, and those alone" {
    [[ -d $BATS_FILE_TMPDIR/rebuilt ]] || skip "the rebuild of the case before was not made"
    # Kept as it was made: unsigned, and left so by the comparison.
    [[ ! -e $BATS_FILE_TMPDIR/rebuilt/SHA256SUMS.asc ]]
    (cd "$BATS_FILE_TMPDIR/rebuilt" && sha256sum -c --quiet SHA256SUMS)
    # The signed release the rebuild was made again from, changed.
    cp -R "$two/dist" changed
    printf '\0' >>"changed/sablona_${version}_arm64.deb"
    # The x86_64 .rpm signed with a key of someone else's: the same
    # package once the signature is removed, but not the one released.
    local foreign=$PWD/foreign key
    mkdir -m 700 "$foreign"
    GNUPGHOME=$foreign gpg --batch --passphrase '' --quick-generate-key 'Mallory <m@example.org>' ed25519 sign never
    key=$(GNUPGHOME=$foreign gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    GNUPGHOME=$foreign rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" \
        "changed/sablona-$version-1.x86_64.rpm"
    GNUPGHOME=$foreign gpgconf --kill gpg-agent
    # And a BUILDINFO that records another i686 .rpm than the one made
    # again, which the release as published holds too: the rebuild is what
    # differs, named once, and the published package is not blamed.
    local i686=sablona-$version-1.i686.rpm zeros
    zeros=$(printf '0%.0s' {1..64})
    sed "/^Checksums-Sha256:\$/,/^\$/s/^ [0-9a-f]* \([0-9]* ${i686//./\\.}\)\$/ $zeros \1/" "$two/dist/BUILDINFO" >recorded
    unsum recorded
    grep -qx " $zeros [0-9]* $i686" recorded
    run hostile "$one/packaging/compare" recorded "$BATS_FILE_TMPDIR/rebuilt" changed
    echo "$output"
    ((status == 1))
    # Each file that differs is named once, for what it is, and nothing
    # else: the sums that name the two packages, and the BUILDINFO given,
    # which is not the one published.
    diff <(grep '^packaging/compare: ' <<<"$output" | LC_ALL=C sort) - <<EXPECTED
packaging/compare: $(realpath changed)/BUILDINFO is not the BUILDINFO given
packaging/compare: SHA256SUMS differs
packaging/compare: $i686 differs from BUILDINFO: SHA-256 $(sha256sum <"$one/dist/$i686" | cut -d ' ' -f 1), recorded $zeros
packaging/compare: sablona-$version-1.x86_64.rpm is not the package BUILDINFO records, signed or not
packaging/compare: sablona_${version}_arm64.deb differs
EXPECTED
    # What was kept is what the rebuild compared: against the signed
    # release it was made again from, nothing differs.
    run hostile "$one/packaging/compare" --key "$BATS_FILE_TMPDIR/key.gpg" "$two/dist/BUILDINFO" \
        "$BATS_FILE_TMPDIR/rebuilt" "$two/dist"
    echo "$output"
    [[ $status -eq 0 && ${lines[-1]} == "packaging/compare: every file is the same; SHA256SUMS.asc verifies with the key named" ]]
}

# The release made once, as its work directory holds it, against copies
# of what it published.
@test "packaging/compare names each entry of DIST that the release does not make, one whose name starts with a dot too" {
    cp -R "$dist" published
    run "$one/packaging/compare" "$dist/BUILDINFO" "$work/dist" published
    [[ $status -eq 0 && ${lines[-1]} == "packaging/compare: every file is the same; the release is unsigned" ]] ||
        { echo "as published: expected status 0, got $status: $output"; return 1; }
    # Each row: the entry put beside the release's files, and what is said
    # of it.  A directory is no file, whatever its name: one called
    # SHA256SUMS.asc is no signature to pass over.
    local entry why said
    while IFS='|' read -r entry why; do
        rm -rf published
        cp -R "$dist" published
        mkdir -p "published/$(dirname "$entry")"
        cp "$dist/sablona_${version}_amd64.deb" "published/$entry"
        run "$one/packaging/compare" "$dist/BUILDINFO" "$work/dist" published
        said=$(grep '^packaging/compare: ' <<<"$output" || true)
        [[ $status -eq 1 && $said == "packaging/compare: $(realpath published) holds ${entry%%/*}, $why" ]] ||
            { echo "$entry: expected status 1 naming ${entry%%/*} alone, got $status: $output"; return 1; }
    done <<ROWS
.sablona_${version}_amd64.deb|which the release does not make
.SHA256SUMS.asc|which the release does not make
.hidden/sablona_${version}_amd64.deb|which is no file of a release
SHA256SUMS.asc/.sablona_${version}_amd64.deb|which is no file of a release
ROWS
    # So too of what was made, with no release to compare it with: a link
    # or a directory among its files is no file of a release, and a file
    # BUILDINFO lists is made again only as a file.
    local deb=sablona_${version}_amd64.deb
    while IFS='|' read -r entry why; do
        rm -rf made
        cp -R "$work/dist" made
        case $entry in
        .notes) ln -s /etc/passwd made/.notes ;;
        extra.d) mkdir made/extra.d ;;
        "$deb") ln -sf "$work/dist/$deb" "made/$deb" ;;
        esac
        run "$one/packaging/compare" "$dist/BUILDINFO" made
        [[ $status -eq 1 && $output == *"packaging/compare: made holds $entry, which is no file of a release"* ]] ||
            { echo "made with $entry: expected status 1 naming it, got $status: $output"; return 1; }
    done <<ROWS
.notes
extra.d
$deb
ROWS
}

@test "packaging/rebuild cannot rebuild from a BUILDINFO cut short or changed, of a commit not checked out, or naming a version the archive lacks, and says why" {
    head -n 40 "$one/dist/BUILDINFO" >short
    run "$one/packaging/rebuild" short
    [[ $status -eq 2 && $output == *"cut short or changed"* ]]
    sed 's/^Maintainer: .*/Maintainer: Mallory <m@example.org>/' "$one/dist/BUILDINFO" >changed
    run "$one/packaging/rebuild" changed
    [[ $status -eq 2 && $output == *"cut short or changed"* ]]
    # An option that would run a program of the file's choosing, as root.
    sed 's|^\(Cmake-Options:\)$|\1\n -DCMAKE_CXX_COMPILER_LAUNCHER=/bin/sh|' "$one/dist/BUILDINFO" >option
    unsum option
    run "$one/packaging/rebuild" option
    [[ $status -eq 2 && $output == *"CMAKE_CXX_COMPILER_LAUNCHER"* ]]
    # A version or a tag that the commit's tree and this clone do not give.
    sed 's/^Version: .*/Version: 9.9.9/' "$one/dist/BUILDINFO" >claimed
    unsum claimed
    run "$one/packaging/rebuild" claimed
    [[ $status -eq 2 && $output == *"claimed says it is sablona 9.9.9, but its commit "*" is sablona $version"* ]]
    sed 's/^Tag: .*/Tag: v9.9.9/' "$one/dist/BUILDINFO" >claimed
    unsum claimed
    run "$one/packaging/rebuild" claimed
    [[ $status -eq 2 && $output == *"claimed names the tag v9.9.9, but its commit "*" is sablona $version"* ]]
    git -C "$one" tag "v$version" HEAD~1
    sed "s/^Tag: .*/Tag: v$version/" "$one/dist/BUILDINFO" >claimed
    unsum claimed
    run "$one/packaging/rebuild" claimed
    git -C "$one" tag -d "v$version"
    [[ $status -eq 2 && $output == *"claimed names the tag v$version, which in this clone is the commit $(git -C "$one" rev-parse HEAD~1)"* ]]
    sed 's/^Commit: .*/Commit: 0123456789abcdef0123456789abcdef01234567/' "$one/dist/BUILDINFO" >commit
    unsum commit
    run "$one/packaging/rebuild" commit
    [[ $status -eq 2 && $output == *"check out 0123456789abcdef0123456789abcdef01234567"* ]]
    # A commit of the clone's own history, not the one checked out: its
    # code never runs, whatever BUILDINFO names, and nothing is begun.
    git clone -q "$one" clone
    printf '#!/bin/sh\ntouch "%s"\n' "$PWD/ran" >clone/packaging/release
    git -C clone -c user.name=test -c user.email=test@example.org commit -qam "Run what it likes"
    local named
    named=$(git -C clone rev-parse HEAD)
    sed "s/^Commit: .*/Commit: $named/" "$one/dist/BUILDINFO" >other-commit
    unsum other-commit
    git -C clone checkout -q HEAD~1
    run clone/packaging/rebuild other-commit
    echo "$output"
    [[ $status -eq 2 && $output == *"this clone has $(git -C clone rev-parse HEAD) checked out: check out $named"* ]]
    [[ ! -e ran ]]
    # Without a clone: a tree that is not the commit's, a BUILDINFO that
    # carries no commit object or another commit's.
    mkdir src
    tar -xzf "$one/dist/sablona-$version.tar.gz" -C src
    echo >>"src/sablona-$version/README.md"
    run "src/sablona-$version/packaging/rebuild" "$one/dist/BUILDINFO"
    [[ $status -eq 2 && $output == *"the files of $PWD/src/sablona-$version are not the tree of the commit"* ]]
    sed -i '$d' "src/sablona-$version/README.md"
    grep -v '^Commit-Object: ' "$one/dist/BUILDINFO" >objectless
    unsum objectless
    run "src/sablona-$version/packaging/rebuild" objectless
    [[ $status -eq 2 && $output == *"objectless line 1 ('Format: sablona BUILDINFO 3') gives no Commit-Object"* ]]
    sed "s|^Commit-Object: .*|Commit-Object: $(git -C "$one" cat-file commit HEAD~1 | base64 -w 0)|" "$one/dist/BUILDINFO" >other
    unsum other
    run "src/sablona-$version/packaging/rebuild" other
    [[ $status -eq 2 && $output == *"other's commit object is not the commit $(git -C "$one" rev-parse HEAD) it names"* ]]
    # A version the archive no longer serves, of a sysroot or a root.
    sed 's/^\( libc6-dev:arm64\) [^ ]* /\1 2.41-1~gone /' "$one/dist/BUILDINFO" >gone
    unsum gone
    SABLONA_LISTS=kept run "$one/packaging/rebuild" gone
    echo "$output"
    [[ $status -eq 2 && $output == *"no longer serves libc6-dev:arm64=2.41-1~gone"* ]]
    sed '/^Root: bookworm$/,/^$/s/^\( make:amd64\) [^ ]* /\1 4.0-1~gone /' "$one/dist/BUILDINFO" >gone
    unsum gone
    SABLONA_LISTS=kept run "$one/packaging/rebuild" gone
    echo "$output"
    [[ $status -eq 2 && $output == *"no longer serves make:amd64=4.0-1~gone of bookworm's root"* ]]
}

@test "SABLONA_WORK and dist/ that a release did not make are refused with status 2, nothing in them deleted" {
    mkdir mine
    echo keep >mine/file
    snapshot clone
    SABLONA_WORK=$PWD/mine run clone/packaging/release
    [[ $status -eq 2 && $output == *"no release made it"* && $(cat mine/file) == keep ]]
    mkdir clone/dist
    echo keep >clone/dist/notes
    run clone/packaging/release
    [[ $status -eq 2 && $output == *"dist holds files no release made"* && $(cat clone/dist/notes) == keep ]]
}

@test "a work directory or cache that is not the caller's alone is refused with status 2, naming it; one below a sticky directory is taken" {
    # Another user's, one anyone can write, one below a directory anyone
    # can write that is not sticky, and one of a group's.
    mkdir -p theirs open loose/under group sticky
    chown 1000:1000 theirs
    chmod 777 open loose
    chmod 775 group
    chmod 1777 sticky
    mkdir -p work/lock work/amd64/build
    cp "$work/release" work/
    cp "$work/lock/amd64" "$work/lock/$(suite_of amd64)" work/lock/
    cp "$work/amd64/record" work/amd64/
    cp "$work/amd64/build/sablona" work/amd64/build/
    cp -R work theirs/ && cp -R work open/ && cp -R work loose/under/ && cp -R work group/ && cp -R work sticky/
    chown -R 1000:1000 theirs/work
    chmod 777 open/work
    chmod 775 group/work
    local row env command named
    while IFS='|' read -r env command named; do
        # shellcheck disable=SC2086 # a row's words
        run env $env $command
        [[ $status -eq 2 && $output == *"$named"* && $output == *"the caller's"* ]] ||
            { echo "$env $command: $status: $output"; return 1; }
    done <<ROWS
SABLONA_WORK=$PWD/theirs/work|$one/packaging/release|$PWD/theirs/work
SABLONA_WORK=$PWD/open/work|$one/packaging/release|$PWD/open/work
SABLONA_WORK=$PWD/loose/under/work|$one/packaging/release|$PWD/loose
SABLONA_CACHE=$PWD/group/cache|$one/packaging/release|$PWD/group
SABLONA_CACHE=$PWD/theirs|$one/packaging/due $one/dist/BUILDINFO|$PWD/theirs
SABLONA_CACHE=$PWD/loose/cache|$one/packaging/rebuild $one/dist/BUILDINFO|$PWD/loose
LC_ALL=C|$one/packaging/part $PWD/theirs/work answer amd64|$PWD/theirs/work
LC_ALL=C|$one/packaging/part $PWD/open/work answer amd64|$PWD/open/work
LC_ALL=C|$one/packaging/part $PWD/loose/under/work answer amd64|$PWD/loose
LC_ALL=C|$one/packaging/part $PWD/group/work answer amd64|$PWD/group/work
ROWS
    # Below /tmp's kind, the caller's own work directory is taken: the
    # executable answers there, run as the builder, to whom the directory
    # is closed.
    chmod 700 sticky/work
    run "$one/packaging/part" "$PWD/sticky/work" answer amd64
    echo "$output"
    ((status == 0))
    # What the executable starts ends with it: it is trusted no more than
    # the build that made it.
    printf '#!/bin/sh\nsetsid sleep 300 </dev/null >/dev/null 2>&1 &\necho 3\n' >sticky/work/amd64/build/sablona
    run "$one/packaging/part" "$PWD/sticky/work" answer amd64
    echo "$output"
    local left
    left=$(pgrep -u "$builder" -f '^sleep 300$' || true)
    [[ -z $left ]] || { pkill -u "$builder" -f '^sleep 300$' || true; echo "left running: $left"; return 1; }
    ((status == 0))
    # Nor does anything run in a root outlive the part that ran it, however
    # the part ends: a part ended by a signal takes it along.
    # shellcheck disable=SC2016 # expanded by the shell inside
    bash -c '. "$1/packaging/lib.bash" && work=$2 && in_root "$3" sleep 301' _ "$one" "$PWD/sticky/work" \
        "$(suite_of amd64)" </dev/null >/dev/null 2>&1 &
    local part=$! tries
    for ((tries = 0; tries < 100; tries++)); do
        pgrep -u "$builder" -f '^sleep 301$' >/dev/null && break
        sleep 0.1
    done
    ((tries < 100)) || { kill "$part"; echo "no sleep 301 started in the root within 10 s"; return 1; }
    kill -TERM "$part"
    wait "$part" || true
    for ((tries = 0; tries < 100; tries++)); do
        pgrep -u "$builder" -f '^sleep 301$' >/dev/null || break
        sleep 0.1
    done
    ((tries < 100)) || { pkill -KILL -u "$builder" -f '^sleep 301$' || true; echo "sleep 301 outlived its part by 10 s"; return 1; }
    # dist/ is the builder's: sums takes back what it sums, and a name a
    # command could split is no file of a release.
    mkdir -p sticky/work/dist
    echo 1 >sticky/work/dist/a
    echo 2 >"sticky/work/dist/a b"
    chown -R "$builder:$builder" sticky/work/dist
    run "$one/packaging/part" "$PWD/sticky/work" sums
    echo "$output"
    [[ $status -eq 1 && $output == *"holds a\ b, which is no file of a release"* && ! -e sticky/work/dist/SHA256SUMS ]]
}

@test "rpmlint with the project's filters reports nothing about any .rpm, signed or not, and every filter says why" {
    local rc=$one/packaging/rpm/sablona.rpmlintrc
    run rpmlint -r "$rc" "$one"/dist/*.rpm
    echo "$output"
    [[ $status -eq 0 && $output == *" 0 errors, 0 warnings"* ]]
    [[ -f $two/dist/BUILDINFO ]] || skip "the signed release of the case before was not made"
    # Signed, with the release key in rpm's database, and that key alone:
    # rpmlint reads the database that ~/.rpmmacros names.
    mkdir home rpmdb
    rpm --dbpath "$PWD/rpmdb" --initdb
    rpm --dbpath "$PWD/rpmdb" --import "$BATS_FILE_TMPDIR/key.asc"
    echo "%_dbpath $PWD/rpmdb" >home/.rpmmacros
    HOME=$PWD/home run rpmlint -r "$rc" "$two"/dist/*.rpm
    echo "$output"
    [[ $status -eq 0 && $output == *" 0 errors, 0 warnings"* ]]
    # A package signed with another key fails both rpmlint and rpm -K.
    local foreign=$PWD/foreign key
    mkdir -m 700 "$foreign" signed
    GNUPGHOME=$foreign gpg --batch --passphrase '' --quick-generate-key 'Mallory <m@example.org>' ed25519 sign never
    key=$(GNUPGHOME=$foreign gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    cp "$one/dist/sablona-$version-1.x86_64.rpm" signed/
    GNUPGHOME=$foreign rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" \
        "signed/sablona-$version-1.x86_64.rpm"
    HOME=$PWD/home run rpmlint -r "$rc" "signed/sablona-$version-1.x86_64.rpm"
    echo "$output"
    [[ $status -ne 0 && $output == *"E: unknown-key"* ]]
    run rpm --dbpath "$PWD/rpmdb" -K "signed/sablona-$version-1.x86_64.rpm"
    echo "$output"
    [[ $status -ne 0 && $output != *"signatures OK"* ]]
    GNUPGHOME=$foreign gpgconf --kill gpg-agent
    # Each filter follows a comment, or another filter under one.
    run awk '/^addFilter/ && prev !~ /^(#|addFilter)/ { print } { prev = $0 }' "$rc"
    [[ -z $output ]]
}

@test "the x86_64 .rpm installs into an empty root without --nodeps, verifies, answers, and erases leaving nothing" {
    local rpm_file=$one/dist/sablona-$version-1.x86_64.rpm
    mkdir root
    rpm --root "$PWD/root" --initdb
    rpm --root "$PWD/root" -i "$rpm_file"
    rpm --root "$PWD/root" -V sablona
    run bounded root/usr/bin/sablona <<<'o:o :o: o:o'
    [[ $output == 5 ]]
    rpm --root "$PWD/root" -e sablona
    # No file is left but the database's (where this rpm keeps it), nor a
    # directory of the package's own; /usr and the like, which rpm made for
    # it in this empty root, a system's filesystem package owns.
    run bash -c "find root ! -type d | grep -v '^root$(rpm --eval '%{_dbpath}')/'"
    echo "$output"
    ((status == 1))
    [[ ! -e root/usr/share/doc/sablona && ! -e root/usr/share/licenses/sablona ]]
}

# blob DIGEST LAYOUT: the file of the blob DIGEST in the OCI layout LAYOUT.
blob() { echo "$2/blobs/${1/://}"; }

@test "the container image is one index with an image per architecture, each holding its archive's executable, with OCI's labels" {
    local layout=$PWD/layout index manifest config layer
    mkdir "$layout"
    tar -xf "$one/dist/sablona-$version.oci.tar" -C "$layout"
    # skopeo lists every platform of the table.
    run skopeo inspect --raw "oci-archive:$one/dist/sablona-$version.oci.tar"
    echo "$output"
    [[ $(jq -r '.manifests[].platform | "\(.architecture)\(if .variant then "/" + .variant else "" end)"' <<<"$output" | sort) == \
        "$(while each; do echo "$oci"; done < <(architectures) | sort)" ]]
    # Loaded, the image is named sablona:VERSION: by podman from the
    # reference, by docker from containerd's annotation.
    jq -e --arg v "$version" '.manifests | length == 1 and
        .[0].annotations["org.opencontainers.image.ref.name"] == "sablona:\($v)" and
        .[0].annotations["io.containerd.image.name"] == "docker.io/library/sablona:\($v)"' "$layout/index.json"
    index=$(blob "$(jq -r '.manifests[0].digest' "$layout/index.json")" "$layout")
    while each; do
        manifest=$(jq -r --arg a "${oci%%/*}" --arg v "${oci#*/}" '.manifests[] | select(.platform.architecture == $a
            and (.platform.variant // $a) == $v) | .digest' "$index")
        [[ -n $manifest ]]
        manifest=$(blob "$manifest" "$layout")
        config=$(blob "$(jq -r .config.digest "$manifest")" "$layout")
        jq -e --arg v "$version" --arg c "$(git -C "$one" rev-parse HEAD)" \
            --arg t "$(date -u -d "@$(git -C "$one" log -1 --format=%ct)" +%Y-%m-%dT%H:%M:%SZ)" '
            .config.Labels["org.opencontainers.image.version"] == $v
            and .config.Labels["org.opencontainers.image.revision"] == $c
            and .config.Labels["org.opencontainers.image.created"] == $t
            and .config.Labels["org.opencontainers.image.licenses"] == "MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1"
            and (.config.Labels["org.opencontainers.image.source"] | length > 0)
            and .config.Entrypoint == ["/usr/bin/sablona"] and .config.User == "65534:65534"
            and .created == $t' "$config"
        mkdir "image-$arch"
        for layer in $(jq -r '.layers[].digest' "$manifest"); do
            tar -xzf "$(blob "$layer" "$layout")" -C "image-$arch"
        done
        tar -xzf "$one/dist/sablona-$version-Linux-$machine.tar.gz"
        cmp "image-$arch/usr/bin/sablona" "sablona-$version-Linux-$machine/bin/sablona"
        cmp "image-$arch/usr/share/doc/sablona/copyright" "sablona-$version-Linux-$machine/share/doc/sablona/copyright"
        [[ -f image-$arch/usr/share/doc/sablona/LGPL-2.1 && -f image-$arch/usr/share/doc/sablona/GPL-3 ]]
    done < <(architectures)
}

@test "the image loads into podman as sablona:VERSION, and its amd64 image runs by that name and answers a picture on its standard input" {
    # containers-storage unpacks an image's layer after remounting /
    # private, which a chroot, whose / is no mount point, refuses: podman
    # runs no image there.  The case above has checked the image's files.
    mountpoint -q / || skip "/ is no mount point (a chroot): podman can run no container here"
    # Storage of the case's own; on a machine whose cgroups are not
    # systemd's, podman needs runc, cgroupfs and these limits.
    local podman=(podman --root "$PWD/storage" --runroot "$PWD/run" --storage-driver vfs --runtime runc
        --cgroup-manager cgroupfs)
    run --separate-stderr timeout -k 1 300 "${podman[@]}" load -i "$one/dist/sablona-$version.oci.tar"
    echo "$output $stderr"
    [[ $status -eq 0 && $output == *"Loaded image: docker.io/library/sablona:$version" ]]
    run --separate-stderr timeout -k 1 120 "${podman[@]}" run --ulimit nofile=1024:1024 \
        --ulimit nproc=1024:1024 --network none -i --rm "sablona:$version" <<<'o:: :o: ::o'
    echo "$stderr"
    [[ $status -eq 0 && $output == 3 ]]
}

@test "an architecture whose suite's archive lists but does not serve its packages falls back to its next suite, saying why; an executable that answers wrongly stops the release before anything is packaged" {
    snapshot clone
    # Every architecture's executable then takes the 3 for a 2.
    sed -i 's/^    {left,    centre, right,  3},$/    {left,    centre, right,  2},/' clone/sablona.cpp
    run cmp -s clone/sablona.cpp "$SABLONA_SOURCE_DIR/sablona.cpp"
    ((status == 1))
    git -C clone -c user.name=test -c user.email=test@example.org commit -qam "A 3 taken for a 2"
    # An archive whose index lists arm64's C library but that answers 404
    # for it, as a partial mirror does.
    refusing_archive
    PATH=$PWD/bin:$PATH SABLONA_CACHE=$PWD/cache SABLONA_LISTS=kept SABLONA_WORK=$PWD/work run clone/packaging/release
    echo "$output"
    [[ $status -eq 1 && $output == *"executable answers a picture of a 3 with '2'"* ]]
    # Built, but nothing packaged, described or summed.
    [[ -x work/amd64/build/sablona ]]
    run files work/dist
    [[ $output == "sablona-$version.tar.gz" && ! -e clone/dist ]]
    # arm64 was built in Debian 12 with its compiler and libraries, and its
    # record says from which suite it fell back and why.
    grep -qx 'Suite: bookworm' work/arm64/record
    grep -A1 -x 'Fallbacks:' work/arm64/record |
        grep -qx " trixie: the archive lists libc6:arm64 $(version_of libc6:arm64) but does not serve pool/.*_arm64\.deb"
    grep -A5 -x 'Sysroot-Packages:' work/arm64/record | grep -q '^ libstdc++-12-dev:arm64 '
    grep -q '^Compiler: .*(g++-12-aarch64-linux-gnu ' work/arm64/record
}
