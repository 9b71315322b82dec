# packaging/lib.bash: what the parts of a release share, sourced by each.
#
# A release works in one directory, WORK, that every part is given:
#   WORK/release           the release's fields, one "Key: value" a line
#                          (Version, Commit, Tag, Source-Date-Epoch,
#                          Maintainer, Options)
#   WORK/src/sablona-VERSION/  the committed source, unpacked
#   WORK/ARCH/record       an architecture's fields, from its table row,
#                          its toolchain, its sysroot and its build
#   WORK/ARCH/sysroot/     the packages it links against, unpacked
#   WORK/ARCH/sysroot.cmake  the CMake toolchain file that builds with them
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

# fail MESSAGE...: says what went wrong and ends the part with status 1,
# or fail_status where the part sets it.
fail() {
    echo "packaging/${0##*/}: $*" >&2
    exit "${fail_status:-1}"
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

# arches [LIBRARIES]: Debian's name of every architecture, one a line;
# with LIBRARIES (archive, toolchain), of those whose libraries come from
# there.
arches() {
    rows | sed 's/ //g' | awk -F '|' -v l="${1:-}" 'l == "" || $9 == l { print $1 }'
}

# The archive's packages for every architecture, through apt with a
# configuration of the release's own, in the cache SABLONA_CACHE (by
# default ~/.cache/sablona): its own lists, its own empty dpkg status, its
# own list of architectures (those of packaging/architectures that take
# their libraries from the archive).  The machine's sources and keys are
# used, so apt checks the archive's signatures as it does for the machine;
# its dpkg database, its architectures and its lists are left alone.
cache=${SABLONA_CACHE:-${XDG_CACHE_HOME:-${HOME:-/}/.cache}/sablona}

# archive_apt: writes that configuration and exports APT_CONFIG, which
# every apt command after it reads.
archive_apt() {
    local dir=$cache/apt arch list=""
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$cache/debs"
    [[ -f $dir/status ]] || : >"$dir/status"
    for arch in $(arches archive); do
        list+="\"$arch\"; "
    done
    # Downloading as root, apt hands the files to its sandbox user, which
    # cannot write into a user's cache; as anyone else it downloads as that
    # user anyway.
    cat >"$dir/apt.conf" <<CONF
APT::Architecture "$(dpkg --print-architecture)";
APT::Architectures { $list};
APT::Sandbox::User "$(id -un)";
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Debug::NoLocking "true";
Acquire::Languages "none";
CONF
    export APT_CONFIG=$dir/apt.conf
}

# archive COMMAND ARG...: apt-get or apt-cache, as COMMAND, with that
# configuration.  apt reads the machine's apt.conf.d after APT_CONFIG, so
# what must hold whatever a machine says there (Debian's container images
# turn the binary caches off, which makes each command parse the lists of
# every architecture again, seconds each) is given here.
archive() {
    local command=$1
    shift
    "$command" -o Dir::Cache::pkgcache=pkgcache.bin -o Dir::Cache::srcpkgcache=srcpkgcache.bin "$@"
}

# archive_update: refreshes the archive's lists in the cache; fails when
# it cannot, rather than take versions from lists of another day.
archive_update() {
    local log=$cache/apt/update.log
    # apt-get update ends well even when a list could not be fetched, and
    # keeps the old one; it says so.
    if ! archive apt-get -q update >"$log" 2>&1 ||
        grep -qE '^(Err:|E: |W: Failed to fetch|W: Some index files)' "$log"; then
        cat "$log" >&2
        fail "cannot refresh the archive's lists in $cache/apt"
    fi
}

# offer PACKAGE...: sets offered[PACKAGE] to the fields of the version of
# each PACKAGE (NAME:ARCH, or NAME for a package of every architecture)
# the archive offers, as its index gives them.
declare -A offered
offer() {
    local paragraph name arch package
    offered=()
    while IFS= read -r -d '' paragraph; do
        name=$(sed -n 's/^Package: //p' <<<"$paragraph")
        arch=$(sed -n 's/^Architecture: //p' <<<"$paragraph")
        [[ $arch == all ]] || name+=:$arch
        offered[$name]=$paragraph
    done < <(archive apt-cache show --no-all-versions "$@" 2>/dev/null |
        awk 'BEGIN { RS = ""; ORS = "\0" } 1')
    for package in "$@"; do
        [[ -n ${offered[$package]:-} ]] || fail "the archive offers no $package"
    done
}

# source_of FIELDS: "SOURCE (= VERSION)", the source package and version
# a package was built from, from its control FIELDS.
source_of() {
    local package version source
    package=$(sed -n 's/^Package: //p' <<<"$1")
    version=$(sed -n 's/^Version: //p' <<<"$1")
    source=$(sed -n 's/^Source: //p' <<<"$1")
    source=${source:-$package}
    if [[ $source == *" ("*")" ]]; then
        version=${source#* (} version=${version%)} source=${source%% *}
    fi
    echo "$source (= $version)"
}

# built_from FIELDS NAME: the version of the source NAME (glibc, gcc-12)
# whose code a package holds, from its control FIELDS: its own source's
# when it is built from NAME, else the one its Built-Using names (a cross
# library's, built from glibc).
built_from() {
    local source
    source=$(source_of "$1")
    if [[ ${source%% *} == "$2" ]]; then
        source=${source#* (= }
        echo "${source%)}"
        return
    fi
    sed -n 's/^Built-Using: //p' <<<"$1" | tr ',' '\n' | sed -n "s/^ *$2 (= \(.*\))\$/\1/p" | grep . ||
        fail "$(sed -n 's/^Package: //p' <<<"$1") is neither built from $2 nor names it in Built-Using"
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
