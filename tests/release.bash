# shellcheck shell=bash
# What the release suite, the dist suite and tests/release-one, which
# makes the release the suites read, share: how the release is made;
# clones of the source tree (SABLONA_SOURCE_DIR) whose last commit is its
# work tree as it stands: packaging/release releases a clone's last
# commit, and what is tested is what is about to be committed; and how a
# release in dist, a directory of its files, is read.

# The maintainer: an & in it, which a substitution that is not literal
# would replace, and a %%, which rpmbuild would make one % in a build file
# that did not double each % it is given.  The option changes no byte of
# the executables, so that BUILDINFO can be seen to record it.  Both
# releases of the suite are made with these, to have the same bytes.
# shellcheck disable=SC2034 # read by the suite and tests/release-one
maintainer='Jane Doe & Sons 100%% <jane@example.org>' option=-DSABLONA_RELEASE_TESTS=OFF

# work_tree: the source tree's files as `git add -A` would take them.
work_tree() {
    (cd "$SABLONA_SOURCE_DIR" && git ls-files -z -co --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ ! -e $file && ! -L $file ]] || printf '%s\0' "$file"
        done)
}

# snapshot DIR: a clone of the source tree in DIR whose last commit holds
# its work tree.  The commit is the same in every snapshot of the same
# tree, so that two releases from two snapshots can be compared, and a
# release made from one can be known for this tree's.
snapshot() {
    local when
    git clone -q "$SABLONA_SOURCE_DIR" "$1"
    git -C "$1" rm -rqf --ignore-unmatch .
    work_tree | (cd "$SABLONA_SOURCE_DIR" && tar --null -T - -cf -) | tar -C "$1" -xf -
    git -C "$1" add -A
    if ! git -C "$1" diff --cached --quiet; then
        when="@$(git -C "$1" log -1 --format=%ct) +0000"
        GIT_AUTHOR_DATE=$when GIT_COMMITTER_DATE=$when git -C "$1" \
            -c user.name=test -c user.email=test@example.org commit -qm "The work tree under test"
    fi
}

# sbom_validator: exports validator, the directory where npm has put the
# CycloneDX project's own library, which validates the SBOM; npm fetches
# it once into the build tree (SABLONA_BUILD_DIR), or the suite's own.
sbom_validator() {
    validator=$(realpath -m "${SABLONA_BUILD_DIR:-$BATS_FILE_TMPDIR}/sbom-validator")
    export validator
    if [[ ! -d $validator/node_modules/@cyclonedx/cyclonedx-library ]]; then
        npm install --no-save --no-audit --no-fund --legacy-peer-deps --prefix "$validator" \
            @cyclonedx/cyclonedx-library@7.1.0 ajv@8.17.1 ajv-formats@3.0.1 \
            ajv-formats-draft2019@1.6.1 >"$BATS_FILE_TMPDIR/npm.log" 2>&1 ||
            { cat "$BATS_FILE_TMPDIR/npm.log" >&2; return 1; }
    fi
}

# lib CODE [ARG...]: CODE, with ARG... as its $1..., run by a bash of its
# own after the tree's packaging/lib.bash: the release's own functions
# and tables, called rather than copied.  Sourcing lib.bash scrubs that
# bash's environment but for the release's own variables, and sets its
# options; the cache it reads is the one the suite's releases read
# (cache, where the suite sets it).
lib() {
    local code=$1
    shift
    SABLONA_CACHE=${cache:-${SABLONA_CACHE:-}} bash -c ". \"\$1\" && shift && $code" _ \
        "${SABLONA_SOURCE_DIR:?}/packaging/lib.bash" "$@"
}

# gcc_of SUITE: the major version of SUITE's GCC, which names its C++
# library and runtime packages, as lib.bash's suite_gcc gives it.
gcc_of() {
    # shellcheck disable=SC2016 # expanded by lib's bash
    lib 'echo "${suite_gcc[$1]:?no GCC of $1 is known}"' "$1"
}

# offered DIR SUITE REQUEST...: the index's fields of each REQUEST
# (NAME:ARCH, or NAME for a package of all architectures) that SUITE
# offers, into DIR/REQUEST, as lib.bash's offer reads them through the
# release's own apt configuration; one a call before wrote is kept.
offered() {
    # shellcheck disable=SC2016 # expanded by lib's bash
    lib 'dir=$1 && archive_apt "$2" && shift 2 && { offer "$@" || true; } && for request in "$@"; do
            [[ -z ${offered[$request]:-} || -e $dir/$request ]] || printf "%s\n" "${offered[$request]}" >"$dir/$request"
        done' "$@"
}

# suite_of ARCH [BUILDINFO]: the suite BUILDINFO (the release's, in dist)
# says ARCH was built in.
suite_of() {
    awk -v a="$1" '$1 == "Architecture:" { this = $2 == a } this && $1 == "Suite:" { print $2 }' \
        "${2:-$dist/BUILDINFO}"
}

# paragraph ARCH: ARCH's paragraph of the BUILDINFO in dist.
paragraph() {
    sed -n "/^Architecture: $1\$/,/^\$/p" "$dist/BUILDINFO"
}

# each: reads the next row of packaging/architectures into arch, machine,
# triplet, elf, class, order and abi, and its emulator into the array
# runner (empty natively).
each() {
    local line
    IFS= read -r line || return 1
    columns "$line"
}

# le FILE OFFSET [BYTES]: the little-endian number of BYTES (4) bytes
# at OFFSET of FILE.
le() { od -An -tu"${3:-4}" -j "$2" -N "${3:-4}" "$1" | tr -d ' '; }

# recorded FIELD [FIRST [BUILDINFO]]: the value of FIELD, or each item of
# it, one a line, in BUILDINFO's (the release's in dist) paragraph whose
# first line is FIRST ("Architecture: arm64"), or in every paragraph.
recorded() {
    awk -v field="$1" -v first="${2:-}" '
        NR == 1 || start { start = 0; here = first == "" || $0 == first }
        $0 == "" { start = 1 }
        !here { next }
        open && /^ / { print substr($0, 2); next }
        { open = 0 }
        index($0, field ":") == 1 { open = 1; value = substr($0, length(field) + 2); sub(/^ /, "", value)
            if (value != "") print value }' "${3:-$dist/BUILDINFO}"
}

# root_holds SUITE PACKAGE VERSION [BUILDINFO]: whether BUILDINFO records the
# root of SUITE holding PACKAGE (NAME:ARCH) at VERSION.
root_holds() {
    recorded Root-Packages "Root: $1" "${4:-$dist/BUILDINFO}" |
        awk -v p="$2" -v v="$3" '$1 == p && $2 == v { found = 1 } END { exit !found }'
}

# linked TARGET: the "NAME VERSION" of each package BUILDINFO's paragraph
# of TARGET (windows-x86_64, wasm32-wasi) says it links, one a line.
linked() {
    recorded Linked-Packages "Target: $1"
}

# libraries: sets suite to the architecture's suite, gcc to its GCC
# source package (gcc-14), and libc, libstdcxx and libgcc to the packages
# of that suite that hold the C library, C++ library and GCC runtime.
# shellcheck disable=SC2154 # arch, as each sets it
libraries() {
    suite=$(suite_of "$arch")
    gcc=gcc-$(gcc_of "$suite")
    libc=libc6-dev:$arch libstdcxx=lib${gcc/gcc-/stdc++-}-dev:$arch libgcc=lib$gcc-dev:$arch
}
