# packaging/lib.bash: what the parts of a release share, sourced by each.
#
# A release works in one directory, WORK, that every part is given:
#   WORK/release           the release's fields, one "Key: value" a line
#                          (Version, Commit, Tag, Source-Date-Epoch,
#                          Maintainer, Options)
#   WORK/src/sablona-VERSION/  the committed source, unpacked
#   WORK/ARCH/record       an architecture's fields, from its table row,
#                          its toolchain and its build
#   WORK/ARCH/build/       its CMake build
#   WORK/dist/             what is released
# dpkg-query's formats are written in single quotes, ${Version} and all.
# shellcheck shell=bash disable=SC2016
set -euo pipefail
# A lookup that fails inside $(...) stops the part, not just the lookup.
shopt -s inherit_errexit
export LC_ALL=C TZ=UTC
umask 022
# The directory of the parts, whatever the caller's directory later.
parts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "packaging/${0##*/}: $*" >&2
    exit 1
}

# get FILE KEY: the value of each "KEY: value" line of FILE, one a line;
# fails when there is none.
get() {
    sed -n "s/^$2: //p" "$1" | grep '' || fail "$1 has no $2"
}

# put FILE KEY VALUE...: sets KEY in FILE, a "KEY: VALUE" line for each
# VALUE (none for no VALUE) in place of those it had, so that a part run
# again leaves its record as once.
put() {
    local file=$1 key=$2 value
    shift 2
    touch "$file"
    sed -i "/^$key: /d" "$file"
    for value in "$@"; do
        [[ $value != *$'\n'* ]] || fail "a value of $key spans lines: $value"
        printf '%s: %s\n' "$key" "$value" >>"$file"
    done
}

# rows: the rows of packaging/architectures, without its comments.
rows() {
    grep -v '^#' "$parts/architectures"
}

# row ARCH: ARCH's row of packaging/architectures, its columns trimmed and
# separated by single |.
row() {
    rows | sed 's/ *| */|/g; s/ *$//' | awk -F '|' -v a="$1" '$1 == a' | grep '' ||
        fail "packaging/architectures has no architecture $1"
}

# arches: Debian's name of every architecture, one a line.
arches() {
    rows | awk -F '|' '{ gsub(/ /, "", $1); print $1 }'
}

# field PACKAGE FORMAT: dpkg-query's FORMAT for the installed PACKAGE.
field() {
    dpkg-query -W -f "$2" "$1" || fail "cannot read $1 from dpkg's database"
}

# package_of FILE: the installed Debian package that holds FILE, with its
# architecture where it is Multi-Arch: same (libc6-dev:amd64).
package_of() {
    local path real owner
    real=$(realpath "$1")
    # dpkg may know a file by the name it had before /bin, /sbin and /lib
    # moved under /usr.
    for path in "$real" "$1" "${real/#\/usr\/bin\//\/bin\/}" "${real/#\/usr\/sbin\//\/sbin\/}" \
        "${real/#\/usr\/lib\//\/lib\/}"; do
        if owner=$(dpkg-query -S "$path" 2>/dev/null); then
            owner=$(head -n 1 <<<"$owner")
            echo "${owner%%: *}"
            return
        fi
    done
    fail "no installed Debian package holds $1"
}

# program_version PROGRAM [ARG...]: the first line PROGRAM prints of its
# version, then the Debian package and version that installed it.
program_version() {
    local path printed package version
    path=$(command -v "$1") || fail "$1 is not installed"
    printed=$("$path" "${@:2}" 2>&1) || fail "$path ${*:2} failed"
    package=$(package_of "$path")
    version=$(field "$package" '${Version}')
    echo "$(head -n 1 <<<"$printed") ($package $version)"
}

# tarball DIR NAME OUT: DIR/NAME packed into OUT, the same bytes from the
# same files: times from SOURCE_DATE_EPOCH, owners root, modes set here.
tarball() {
    tar -C "$1" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --clamp-mtime \
        --owner=0 --group=0 --numeric-owner --mode=u+rwX,go=rX -cf - "$2" | gzip -9n >"$3"
}

# fill TEMPLATE NAME=VALUE...: TEMPLATE with each @NAME@ replaced by VALUE
# as it stands: quoted, an & or a backslash in VALUE is itself, not the
# matched text or an escape.
fill() {
    local text pair
    text=$(<"$1")
    shift
    for pair in "$@"; do
        text=${text//"@${pair%%=*}@"/"${pair#*=}"}
    done
    printf '%s\n' "$text"
}

# clean COMMAND...: COMMAND in an environment of its own, so that no
# variable of the compiler's (CC, CXXFLAGS, ...) or of CMake's
# (CMAKE_TOOLCHAIN_FILE, CMAKE_BUILD_TYPE, CMAKE_GENERATOR, ...) changes a
# byte of what it makes.
clean() {
    env -i "PATH=$PATH" "HOME=${HOME:-/}" LC_ALL=C TZ=UTC "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH" "$@"
}

# sha256 FILE: FILE's SHA-256, in hexadecimal.
sha256() {
    sha256sum <"$1" | cut -d ' ' -f 1
}

# open_work WORK: sets work, version, commit and src from WORK/release, and
# exports SOURCE_DATE_EPOCH, for a part to work in WORK.
# shellcheck disable=SC2034 # the variables are the sourcing part's
open_work() {
    [[ -f $1/release ]] || fail "$1 is no release's working directory (no $1/release)"
    work=$(cd "$1" && pwd)
    version=$(get "$work/release" Version)
    commit=$(get "$work/release" Commit)
    SOURCE_DATE_EPOCH=$(get "$work/release" Source-Date-Epoch)
    export SOURCE_DATE_EPOCH
    src=$work/src/sablona-$version
}
