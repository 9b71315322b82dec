# packaging/notices.bash, sourced by packaging/windows and packaging/wasi:
# the notice of what a target's link took, the packages it took it from,
# with their copyright files and the licence texts they name.
# shellcheck shell=bash disable=SC2154,SC2016 # lib.bash's variables; dpkg-query's formats

# owners FILE...: the installed Debian package of each FILE, once each, as
# "NAME[:ARCH] VERSION" (ARCH unless the package is of all
# architectures), one a line, sorted: the packages whose code a link of
# the Windows executable or the WASI module took.
owners() {
    local file package
    for file in "$@"; do
        package=$(package_of "$file")
        field "${package%%:*}" '${Package}:${Architecture} ${Version}\n' | sed 's/:all / /'
    done | LC_ALL=C sort -u
}

# target_notice TITLE OWNERS WHERE: the notice of the Windows executable
# or the WASI module, on standard output: TITLE, sablona's licence, then
# each package of OWNERS (as owners prints them) whose code the link
# took, with its Debian source package, then each one's copyright file as
# the root's /usr/share/doc/NAME/copyright gives it, word for word (one
# that is another's word for word, once).  WHERE says where the texts
# of the licences they name in /usr/share/common-licenses are.
target_notice() {
    local name version file hash
    local -A shown=()
    printf '%s\n\n' "$1"
    echo "sablona is under the MIT licence (Expat):"
    echo
    cat "$src/LICENSE"
    echo
    echo "It is linked statically, with code of these Debian packages, each under the"
    echo "licences its copyright file, which follows, gives; $3:"
    while read -r name version; do
        echo "  ${name%%:*} $version, of Debian's source package" \
            "$(field "${name%%:*}" '${source:Package} (= ${source:Version})')"
    done <<<"$2"
    while read -r name _; do
        name=${name%%:*}
        [[ -f /usr/share/doc/$name/copyright ]] || fail "$name has no /usr/share/doc/$name/copyright"
        file=/usr/share/doc/$name/copyright
        hash=$(sha256 "$file")
        printf '\n==> %s <==\n\n' "$file"
        if [[ -n ${shown[$hash]:-} ]]; then
            echo "(the copyright file of ${shown[$hash]}, above, word for word)"
        else
            shown[$hash]=$name
            cat "$file"
        fi
    done <<<"$2"
}

# named_texts OWNERS: the texts in /usr/share/common-licenses that the
# copyright files of the packages of OWNERS name, one a line.
named_texts() {
    local name
    while read -r name _; do
        grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "/usr/share/doc/${name%%:*}/copyright" || true
    done <<<"$1" | LC_ALL=C sort -u | while read -r name; do
        [[ ! -f $name ]] || echo "$name"
    done
}
