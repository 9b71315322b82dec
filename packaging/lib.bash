# packaging/lib.bash: what the parts of a release share, sourced by each.
#
# A release works in one directory, WORK, that every part is given:
#   WORK/release           the release's fields, one "Key: value" a line
#                          (Version, Commit, Tag, Source-Date-Epoch,
#                          Maintainer, Options)
#   WORK/src/sablona-VERSION/  the committed source, unpacked
#   WORK/lock/ARCH, WORK/lock/SUITE  what an architecture, and a root
#                          of a suite, are built of (packaging/choose)
#   WORK/ARCH/record       an architecture's fields, from its table row,
#                          its toolchain, its sysroot and its build
#   WORK/ARCH/sysroot/     the packages it links against, unpacked
#   WORK/ARCH/sysroot.cmake  the CMake toolchain file that builds with them
#   WORK/ARCH/build/       its CMake build
#   WORK/windows/, WORK/wasi/  the Windows executable's and the WASI
#                          module's toolchain file, build and record
#   WORK/npm/              the npm packages' staged files and record
#   WORK/dist/             what is released
#   WORK/roots/SUITE       a root's fields (packaging/root)
# dpkg-query's formats are written in single quotes, ${Version} and all.
# shellcheck shell=bash disable=SC2016
# A part started with BASH_ENV or ENV has run the caller's code before
# this line, and SHELLOPTS and BASHOPTS, once exported, are read-only and
# cannot be unset: so a part run with any of them starts again without
# them, before it does anything.  So too with an entry of the environment
# whose name is no shell variable's, which bash cannot unset but passes
# on, and which make would take as its own setting (.SHELLFLAGS, say).
if [[ ${BASH_SOURCE[1]:-} == "$0" && -f $0 ]]; then
    odd_names=()
    while IFS= read -r -d '' entry; do
        [[ ${entry%%=*} =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || odd_names+=(-u "${entry%%=*}")
    done < <(env -0)
    if [[ -n ${BASH_ENV+set}${ENV+set} || ${#odd_names[@]} -gt 0 ]] ||
        [[ $(declare -p SHELLOPTS BASHOPTS 2>/dev/null) =~ declare\ -[a-z]*x[a-z]*\ (SHELLOPTS|BASHOPTS)= ]]; then
        exec env -u BASH_ENV -u ENV -u SHELLOPTS -u BASHOPTS "${odd_names[@]}" "$BASH" --norc --noprofile "$0" "$@"
    fi
    unset odd_names entry
fi
set -euo pipefail
# A trap on ERR, where a part sets one, holds in its functions too.
set -o errtrace
# A lookup that fails inside $(...) stops the part, not just the lookup.
shopt -s inherit_errexit
# Nothing of the caller's environment reaches a part, or anything it runs,
# but what names the release's own directories, keys, maintainer and
# proxies: no compiler or CMake variable, no GZIP, TAR_OPTIONS or
# XZ_DEFAULTS, no locale or time zone, no GIT_* variable, no function
# exported into the environment, no shell option set through SHELLOPTS or
# BASHOPTS.
while read -r variable; do
    case $variable in
    PATH | HOME | TMPDIR | XDG_CACHE_HOME | GNUPGHOME | http_proxy | https_proxy | no_proxy | \
        SABLONA_CACHE | SABLONA_LISTS | SABLONA_JOBS | SABLONA_WORK | SABLONA_SIGNING_KEY | SABLONA_MAINTAINER | SABLONA_REBUILD) ;;
    *) unset "$variable" 2>/dev/null || true ;;
    esac
done < <(compgen -e)
while read -r _ _ function; do
    unset -f "$function"
done < <(declare -F)
set +o allexport +o noclobber +o noglob +o xtrace +o verbose +o physical
shopt -u nullglob failglob dotglob nocaseglob nocasematch globstar extglob lastpipe
export LC_ALL=C TZ=UTC
umask 022
# Git reads no configuration or attributes file of the system's or the
# user's (HOME's or XDG_CONFIG_HOME's), and works in a clone whoever owns
# it.
# Nor its ignore file (~/.config/git/ignore), nor objects replaced
# (refs/replace), which would make a commit read otherwise than its name.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 GIT_CONFIG_COUNT=3 \
    GIT_CONFIG_KEY_0=core.attributesFile GIT_CONFIG_VALUE_0=/dev/null \
    GIT_CONFIG_KEY_1=safe.directory GIT_CONFIG_VALUE_1='*' \
    GIT_CONFIG_KEY_2=core.excludesFile GIT_CONFIG_VALUE_2=/dev/null GIT_NO_REPLACE_OBJECTS=1
# The directory of the parts, whatever the caller's directory later, and
# the clone they are in.
parts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$parts")

# fail MESSAGE...: says what went wrong and ends the part with status 1,
# or fail_status where the part sets it.
fail() {
    echo "packaging/${0##*/}: $*" >&2
    exit "${fail_status:-1}"
}

# Records and locks are Debian control files of one paragraph, as
# BUILDINFO's paragraphs are, with the same fields: a field given once on
# its line, a list as a field of its own line and an item a line after
# it, each after a space (packaging/Sablona/Buildinfo.pm reads them so).

# listed FILE KEY: the value of KEY in FILE, or each item of it, one a
# line; nothing when FILE has none.
listed() {
    awk -v key="$2" 'field && /^ / { print substr($0, 2); next }
        { field = 0 }
        index($0, key ":") == 1 { field = 1; value = substr($0, length(key) + 2); sub(/^ /, "", value)
            if (value != "") print value }' "$1"
}

# get FILE KEY: as listed, but fails when FILE has no KEY.
get() {
    listed "$1" "$2" | grep '' || fail "$1 has no $2"
}

# put FILE KEY [VALUE]: sets KEY in FILE to VALUE (none for no VALUE), in
# place of what it had, so that a part run again leaves its record as
# once.  put_list FILE KEY [VALUE...]: so for a list, each VALUE an item,
# a list of one item too, as BUILDINFO writes it.
put() {
    (($# <= 3)) || fail "put gives $2 one value; a list is put_list's"
    set_field "$@"
}
put_list() {
    local file=$1 key=$2
    shift 2
    set_field "$file" "$key" list "$@"
}
# set_field FILE KEY [list] VALUE...: put's and put_list's work.
set_field() {
    local file=$1 key=$2 value kept list=""
    shift 2
    [[ ${1:-} != list ]] || { list=1; shift; }
    # A record may lie in a directory the builder writes: a link there
    # would have a part run as root write through it.
    [[ ! -L $file ]] || fail "$file is a link, not a record"
    [[ $key =~ ^[A-Z][A-Za-z0-9+]*(-[A-Za-z0-9+]+)*$ ]] || fail "'$key' names no field of a record"
    for value in "$@"; do
        # What a control file's reader would read otherwise: a value that
        # is empty, starts or ends with a space, holds a control character
        # (a line's end among them), or is dots alone, which Debian's
        # parser reads as one dot fewer.
        [[ $value =~ ^[^[:space:]](.*[^[:space:]])?$ && $value != *[[:cntrl:]]* && ! $value =~ ^\.+$ ]] ||
            fail "a value of $key is no line of text a record holds: '${value//[[:cntrl:]]/?}'"
    done
    kept=$(awk -v key="$key" 'index($0, key ":") == 1 { skip = 1; next } skip && /^ / { next } { skip = 0; print }' \
        "$file" 2>/dev/null || true)
    {
        [[ -z $kept ]] || printf '%s\n' "$kept"
        if [[ -z $list && $# == 1 ]]; then
            printf '%s: %s\n' "$key" "$1"
        elif (($#)); then
            printf '%s:\n' "$key"
            printf ' %s\n' "$@"
        fi
    } >"$file"
}

# column ARCH NAME: the column NAME of ARCH's row of
# packaging/architectures, as packaging/table reads it.
column() {
    "$parts/table" debian "$2" | awk -F '|' -v a="$1" '$1 == a && !found { print $2; found = 1 } END { exit !found }' ||
        fail "packaging/architectures has no column $2 for an architecture $1"
}

# arches: Debian's name of every architecture, one a line.
arches() {
    "$parts/table" debian
}

# listed_suites: every suite a row names, once each, in the order first
# named.
listed_suites() {
    "$parts/table" suites | tr ' ' '\n' | awk '!seen[$0]++'
}

# native_arch: Debian's name of the architecture built natively (emulator
# -), the machine's own, whose roots build every other.
native_arch() {
    local arch
    for arch in $(arches); do
        [[ $(column "$arch" emulator) != - ]] || echo "$arch"
    done
}

# The Debian suites a root is made of, newest first, each with the major
# version of its GCC, which its compilers (g++-14, TRIPLET-g++-14) and its
# libraries (libstdc++-14-dev) are named by.
# shellcheck disable=SC2034 # the parts' table
declare -A suite_gcc=([trixie]=14 [bookworm]=12)

# root_requests SUITE: the packages a root of SUITE is made with, one a
# line, as the architectures' locks in work give their suites: the
# suite's g++ and binutils, CMake and make, and the cross compiler of each
# architecture built there.  The packaging suite's root also builds the
# Windows executable, with MinGW-w64's GCC of win32 threads (no
# winpthreads linked in), and the WASI module, with clang, wasi-libc and
# libc++ for wasm32; it packages with git, dpkg, tar, gzip, xz's library,
# jq, rpm and buildah, zip packs the Windows archive, and nodejs runs the
# npm launcher once its packages are made.
root_requests() {
    local gcc=${suite_gcc[$1]} arch locked
    printf '%s\n' "g++-$gcc" cmake make dpkg-dev
    [[ $1 != "$(get "$work/release" Packaging-Suite)" ]] ||
        printf '%s\n' git xz-utils jq rpm buildah netavark zip \
            "g++-mingw-w64-x86-64-win32" mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
            clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32 nodejs
    for arch in $(arches); do
        [[ -f $work/lock/$arch ]] || fail "no lock of $arch in $work (packaging/choose writes it)"
        locked=$(get "$work/lock/$arch" Suite)
        [[ $locked == "$1" && $(column "$arch" emulator) != - ]] || continue
        echo "g++-$gcc-$(column "$arch" triplet)"
    done
}

# root_suites: the suites roots are made of, as the architectures' locks
# give them: the packaging suite's first, which packages, then each other
# that builds an architecture.
root_suites() {
    local arch
    {
        get "$work/release" Packaging-Suite
        for arch in $(arches); do
            get "$work/lock/$arch" Suite
        done
    } | awk '!seen[$0]++'
}

# How many independent parts (each architecture's build, its packages)
# run at once: SABLONA_JOBS, else one a core.  Which runs first changes
# no byte: each writes into its own directory and record.
jobs=${SABLONA_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]{0,2}$ ]] ||
    fail_status=2 fail "SABLONA_JOBS is how many parts run at once, 1 to 999, not '${jobs//[^[:alnum:]]/?}'"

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
    # The path itself, through no link: a link another user can change
    # would have each later step find another directory than the one
    # checked.
    work=$(cd "$1" && pwd -P)
    version=$(get "$work/release" Version)
    commit=$(get "$work/release" Commit)
    SOURCE_DATE_EPOCH=$(get "$work/release" Source-Date-Epoch)
    export SOURCE_DATE_EPOCH
    src=$work/src/sablona-$version
}

# fresh_dir DIR MARK: DIR emptied, or made, for a release, and marked as
# its own with the file DIR/MARK.  A DIR that holds anything but has no
# MARK is no release's: it is refused with status 2 and nothing in it is
# deleted, whatever it was named for.
fresh_dir() {
    if [[ -e $1 || -L $1 ]]; then
        [[ -d $1 && ! -L $1 ]] || fail_status=2 fail "$1 is no directory; nothing is deleted"
        if [[ -n $(ls -A "$1") && ! -f $1/$2 ]]; then
            fail_status=2 fail "$1 holds files and no $2, so no release made it; nothing is deleted"
        fi
        rm -rf --one-file-system "$1"
    fi
    mkdir -p "$1"
    : >"$1/$2"
}

# The grammars of what a release takes from its caller, each matched
# whole: a file released a plain name, which cannot start with "-" and
# so become an option of the command it is given to; an OpenPGP key's
# fingerprint, as the caller names the maintainer's; a CMake option a
# release takes and BUILDINFO records: one of the project's own switches,
# no variable of CMake's, which could name a program to run (a compiler
# launcher) or a file to read (a toolchain).  BUILDINFO's own are
# packaging/Sablona/Buildinfo.pm's, which holds this one to the same.
# shellcheck disable=SC2034 # read by the parts that source this file
re_file='[A-Za-z0-9][A-Za-z0-9._+-]*'
# shellcheck disable=SC2034 # read by rebuild and verify
re_fingerprint='[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64}'
# shellcheck disable=SC2034 # read by release
re_cmake_option='-DSABLONA_[A-Z0-9_]+(:BOOL)?=(ON|OFF)'

# matches VALUE REGEX: whether VALUE is REGEX, whole.
matches() {
    [[ $1 =~ ^($2)$ ]]
}

# key_named KEY: KEY, as --key names the key of a release's signature: a
# fingerprint as it is, whatever file of that name the caller's directory
# holds (packaging/verify reads it first so too), else a keyring file,
# made absolute; fails naming KEY when it is neither.
key_named() {
    if matches "$1" "$re_fingerprint"; then
        echo "$1"
        return
    fi
    [[ -f $1 ]] || fail "--key names neither a fingerprint (40 or 64 hexadecimal digits) nor a keyring file: '$1'"
    realpath -- "$1"
}

# The BUILDINFO format's one owner, on Debian's own parser; the value
# reaches perl as an argument, never as code.
# shellcheck disable=SC2016 # perl's variables, not the shell's
buildinfo_perl() {
    perl -I"$parts" -MSablona::Buildinfo -e "$@"
}

# maintainer_ok VALUE: whether VALUE is a maintainer BUILDINFO records,
# "Name <address>" in UTF-8 that shows as it reads
# (packaging/Sablona/Buildinfo.pm says what that takes).
maintainer_ok() {
    local verdict=0
    buildinfo_perl 'exit(Sablona::Buildinfo::maintainer_ok($ARGV[0]) ? 0 : 1)' -- "$1" || verdict=$?
    # Any other status is a perl that could not judge, which is no verdict.
    ((verdict <= 1)) || fail "perl and Debian's Dpkg modules are needed to check a maintainer: apt-get install libdpkg-perl"
    ((verdict == 0))
}

# buildinfo_read FILE NAME DIR: the BUILDINFO FILE (NAME to the caller),
# which may come from anywhere, checked whole against its form and
# grammar before any of it is used, into DIR, a new directory: each
# paragraph a record (DIR/release, DIR/root/SUITE,
# DIR/architecture/ARCH, DIR/target/TARGET, DIR/npm, DIR/files) and the
# locks it was made from (DIR/lock/ARCH, DIR/lock/SUITE), for the part to
# read as it reads what trusted code wrote.  A refusal names the line,
# status 2.
buildinfo_read() {
    buildinfo_perl 'exit Sablona::Buildinfo::unpacked(@ARGV)' -- "${0##*/}" "$@" || exit 2
}

# The archive's packages through the release's own apt (archive.bash),
# and the roots the parts run in (roots.bash).
# shellcheck source=packaging/archive.bash
. "$parts/archive.bash"
# shellcheck source=packaging/roots.bash
. "$parts/roots.bash"
