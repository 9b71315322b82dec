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
    for value in "$@"; do
        # What a control file's reader would read otherwise: a value that
        # spans lines, or is empty or starts or ends with a space.
        [[ $value != *$'\n'* && $value =~ ^[^[:space:]](.*[^[:space:]])?$ ]] || fail "a value of $key is no one line of text: '$value'"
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

# dists SUITE: the suite and its two companions, whose packages replace
# its own: the stable updates and the security updates.
dists() {
    echo "$1" "$1-updates" "$1-security"
}

# mirrors: the Debian archive and its security archive, as the machine's
# apt sources name them: "ARCHIVE SECURITY".  A machine that names no
# security archive has it beside the archive, as Debian's own mirrors do.
mirrors() {
    local sources archive security
    # Only the lines that name a source, not comments.
    sources=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        2>/dev/null | grep -E '^[[:space:]]*(deb[[:space:]]|URIs:)' || true)
    archive=$(grep -oE 'https?://[^ ]*/debian/?( |$)' <<<"$sources" | head -n 1 | tr -d ' ' || true)
    security=$(grep -oE 'https?://[^ ]*/debian-security/?( |$)' <<<"$sources" | head -n 1 | tr -d ' ' || true)
    archive=${archive%/}
    archive=${archive:-http://deb.debian.org/debian}
    security=${security%/}
    echo "$archive ${security:-$archive-security}"
}

# The archive's packages of a suite, through apt with a configuration of
# the release's own, in the cache SABLONA_CACHE (by default
# ~/.cache/sablona): its own sources (the suite and its companions, from
# the machine's mirrors, checked with Debian's archive keys), its own
# lists, its own empty dpkg status, its own list of architectures (every
# one of packaging/architectures), and none of the machine's settings or
# pins (apt.conf.d, preferences), which could make it take another
# version than the suite's newest.  The machine's dpkg database,
# architectures, sources and lists are left alone; a proxy is taken from
# http_proxy.
cache=$(realpath -m "${SABLONA_CACHE:-${XDG_CACHE_HOME:-${HOME:-/}/.cache}/sablona}")
# A setting that breaks its grammar is a misuse, status 2 whatever the
# part: due's and rebuild's 1 would say a release is due, or differs.
[[ -z ${SABLONA_LISTS:-} || $SABLONA_LISTS == kept ]] ||
    fail_status=2 fail "SABLONA_LISTS is 'kept' or empty, not '${SABLONA_LISTS//[^[:alnum:]]/?}'"
# How many independent parts (each architecture's build, its packages)
# run at once: SABLONA_JOBS, else one a core.  Which runs first changes
# no byte: each writes into its own directory and record.
jobs=${SABLONA_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]{0,2}$ ]] ||
    fail_status=2 fail "SABLONA_JOBS is how many parts run at once, 1 to 999, not '${jobs//[^[:alnum:]]/?}'"

# keep FILE: standard input into FILE, unless FILE holds it already: apt
# parses every list again, seconds each, when its configuration's files
# are newer than its cache.
keep() {
    local text
    text=$(cat)
    [[ -f $1 && $(<"$1") == "$text" ]] || printf '%s\n' "$text" >"$1"
}

# archive_apt SUITE: writes that configuration for SUITE and exports
# APT_CONFIG, which every apt command after it reads.
archive_apt() {
    local dir=$cache/apt/$1 arch list="" archive security dist keyring
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [[ -f $keyring ]] || fail "Debian's archive keys are needed: apt-get install debian-archive-keyring"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/parts" "$cache/debs"
    [[ -f $dir/status ]] || : >"$dir/status"
    [[ -f $dir/preferences ]] || : >"$dir/preferences"
    for arch in $(arches); do
        list+="\"$arch\"; "
    done
    read -r archive security < <(mirrors)
    for dist in $(dists "$1"); do
        if [[ $dist == *-security ]]; then
            echo "deb [signed-by=$keyring] $security $dist main"
        else
            echo "deb [signed-by=$keyring] $archive $dist main"
        fi
    done | keep "$dir/sources.list"
    # Downloading as root, apt hands the files to its sandbox user, which
    # cannot write into a user's cache; as anyone else it downloads as that
    # user anyway.
    keep "$dir/apt.conf" <<CONF
APT::Architecture "amd64";
APT::Architectures { $list};
APT::Sandbox::User "$(id -un)";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/parts";
Dir::Etc::Parts "$dir/parts";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/parts";
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Debug::NoLocking "true";
Acquire::Languages "none";
CONF
    # A root holds packages of one architecture, which apt works out in a
    # second where it takes ten seconds with all of them.
    sed 's/^APT::Architectures .*/APT::Architectures { "amd64"; };/' "$dir/apt.conf" | keep "$dir/native.conf"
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

# archive_native COMMAND ARG...: archive's COMMAND with the lists of the
# machine's architecture alone, those a root is made of.
archive_native() {
    local command=$1
    shift
    APT_CONFIG=${APT_CONFIG%/apt.conf}/native.conf "$command" -o Dir::Cache::pkgcache=native.bin \
        -o Dir::Cache::srcpkgcache=native-src.bin "$@"
}

# archive_update SUITE: refreshes the archive's lists of SUITE in the
# cache, once a release (WORK/lists-SUITE marks it); fails when it cannot,
# rather than take versions from lists of another day.
# SABLONA_LISTS=kept takes the lists the cache holds as they were last
# fetched, asking the archive nothing new: a release, a rebuild or due made
# of the very lists another was, however often the archive publishes.
archive_update() {
    local log=$cache/apt/$1/update.log
    archive_apt "$1"
    [[ ! -e ${work:-/nonexistent}/lists-$1 ]] || return 0
    if [[ ${SABLONA_LISTS:-} == kept ]]; then
        # Every list the suite's sources name, or none is kept.
        local dist
        for dist in $(dists "$1"); do
            compgen -G "$cache/apt/$1/lists/*_dists_${dist}_InRelease" >/dev/null ||
                fail "SABLONA_LISTS=kept, but $cache/apt/$1 holds no list of $dist to keep"
        done
        echo "packaging: $1's lists as kept: $(release_dates "$1" | tr '\n' ';' | sed 's/;$//; s/;/; /g')" >&2
        return 0
    fi
    # apt-get update ends well even when a list could not be fetched, and
    # keeps the old one; it says so.
    if ! archive apt-get -q update >"$log" 2>&1 ||
        grep -qE '^(Err:|E: |W: Failed to fetch|W: Some index files)' "$log"; then
        cat "$log" >&2
        fail "cannot refresh the archive's lists of $1 in $cache/apt/$1"
    fi
    [[ -z ${work:-} ]] || : >"$work/lists-$1"
}

# release_dates SUITE: "DIST DATE" for each of SUITE's Release files, as
# the lists last fetched hold them.
release_dates() {
    local dist file
    for dist in $(dists "$1"); do
        file=$(find "$cache/apt/$1/lists" -maxdepth 1 -name "*_dists_${dist}_InRelease" | head -n 1)
        [[ -n $file ]] || fail "no Release file of $dist in $cache/apt/$1/lists"
        echo "$dist $(sed -n 's/^Date: //p' "$file" | head -n 1)"
    done
}

# carries SUITE ARCH: whether SUITE's security archive carries ARCH, as
# its Release file in the lists last fetched names the architectures it
# holds: whether Debian still patches ARCH in SUITE.
carries() {
    local file
    file=$(find "$cache/apt/$1/lists" -maxdepth 1 -name "*_dists_${1}-security_InRelease" | head -n 1)
    [[ -n $file ]] || fail "no Release file of $1-security in $cache/apt/$1/lists"
    sed -n 's/^Architectures: //p' "$file" | tr ' ' '\n' | grep -qx "$2"
}

# offer REQUEST...: sets offered[NAME:ARCH] (or offered[NAME] for a package
# of all architectures) to the index's fields of each REQUEST, NAME:ARCH or
# NAME for the version the archive offers, NAME:ARCH=VERSION for that
# version; fails naming each the archive does not offer.  A REQUEST is an
# operand, never an option, whatever it holds; those made of recorded
# values are checked against their grammars before they get here.
declare -A offered
offer() {
    local paragraph name arch request
    offered=()
    while IFS= read -r -d '' paragraph; do
        name=$(sed -n 's/^Package: //p' <<<"$paragraph")
        arch=$(sed -n 's/^Architecture: //p' <<<"$paragraph")
        [[ $arch == all ]] || name+=:$arch
        offered[$name]=$paragraph
        offered[$name=$(sed -n 's/^Version: //p' <<<"$paragraph")]=$paragraph
    done < <(archive apt-cache show --no-all-versions -- "$@" 2>/dev/null |
        awk 'BEGIN { RS = ""; ORS = "\0" } 1')
    unoffered=()
    for request in "$@"; do
        [[ -n ${offered[$request]:-} ]] || unoffered+=("$request")
    done
    ((${#unoffered[@]} == 0))
}

# fetched REQUEST FILE HASH LOG: FILE, the archive's file of REQUEST, kept
# in the cache from an earlier fetch or fetched into it now (apt-get says
# what into LOG), checked to have HASH, the SHA-256 of the archive's
# signed index.  Returns 1, setting unfetched, when the archive answers
# that it does not serve FILE (missing) or serves another (other): a mirror
# can list a file it does not serve, or not yet.  Any other failure (the
# network, a full disk) says nothing of the archive and ends the part.
# Holds the cache's lock while it looks and fetches: the architectures
# fetch side by side, and some share a file.
# shellcheck disable=SC2034 # unfetched is the caller's
fetched() {
    local deb=$cache/debs/${2##*/} got
    unfetched=""
    # Called as a condition, it runs without errexit: a failure here is
    # the machine's, said as such, never the archive's.
    : 2>/dev/null >>"$cache/debs/.lock" || fail "cannot open $cache/debs/.lock"
    {
        flock 9 || fail "cannot lock $cache/debs"
        # A file kept from an earlier fetch that is not the index's (cut
        # short, say) is fetched again.
        if [[ -f $deb ]]; then
            got=$(sha256 "$deb") || fail "cannot read $deb"
            [[ $got != "$3" ]] || return 0
            rm -f "$deb" || fail "cannot remove $deb"
        fi
        if ! (cd "$cache/debs" && archive apt-get -q download -- "$1" >"$4" 2>&1); then
            grep -q ' 404 ' "$4" || {
                cat "$4" >&2
                fail "cannot download $1"
            }
            unfetched=missing
            return 1
        fi
        got=$(sha256 "$deb") || fail "cannot read $deb"
        if [[ $got != "$3" ]]; then
            rm -f "$deb"
            unfetched=other
            return 1
        fi
    } 9>"$cache/debs/.lock"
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

# The user and group every part run in a root runs as: no root, no
# capability and no way to gain one (no_new_privs), so that a hostile
# source, macro or tool can neither leave the root nor write anything but
# the work directory's outputs, which this user owns.  Debian's number
# range 65000-65533 is reserved, so no package or site gives it to anyone.
builder=65533

# trusted_dir DIR: DIR, or the part of it that exists, is the caller's
# alone, as ssh asks of its files: DIR is owned by the caller and nobody
# else can write it, and each directory above it is owned by the caller
# or root and writable by nobody else unless sticky (/tmp).  Else anyone
# who can write there could swap what a part trusts (a root, a lock) for
# their own, which a part then runs as root.  Status 2, naming it.
trusted_dir() {
    local dir owner mode self=1
    dir=$(realpath -m -- "$1")
    # One not made yet is made by the caller, under the umask: only the
    # directories above it are to be checked.
    [[ -e $dir ]] || self=0
    while :; do
        if [[ -e $dir ]]; then
            read -r owner mode < <(stat -L -c '%u %a' -- "$dir")
            mode=$((8#$mode))
            if ((self)); then
                ((owner == EUID && !(mode & 8#022))) ||
                    fail_status=2 fail "$1 is not the caller's alone: $dir is owned by uid $owner, mode $(printf %o "$mode"); it must be the caller's, writable by nobody else"
            else
                (((owner == EUID || owner == 0) && (!(mode & 8#022) || mode & 8#1000))) ||
                    fail_status=2 fail "$1 lies below $dir, which another user can change (uid $owner, mode $(printf %o "$mode")): use a directory of the caller's"
            fi
            self=0
        fi
        [[ $dir != / ]] || break
        dir=$(dirname -- "$dir")
    done
}

# trusted_dirs [WORK]: the cache, and WORK where given, are the caller's
# alone (trusted_dir); the cache is made where there is none yet.
trusted_dirs() {
    trusted_dir "$cache"
    mkdir -p "$cache"
    [[ -z ${1:-} ]] || trusted_dir "$1"
}

# root_of SUITE: the root WORK/lock/SUITE locks, named by the packages it
# holds and their versions (packaging/root), under the cache: never a
# path that a file of the work directory gives.
root_of() {
    local wanted
    [[ -n ${suite_gcc[$1]:-} ]] || fail "no Debian suite $1 is known (packaging/lib.bash)"
    wanted=$(get "$work/lock/$1" Root-Packages | cut -d ' ' -f 1-2 | LC_ALL=C sort)
    echo "$cache/roots/$1-$(sha256sum <<<"$wanted" | cut -c 1-16)"
}

# outputs: the directories of the work directory that the parts in the
# roots write, made the builder's, whatever the caller left or copied in
# them (fetch's packages, a part's output remade as root); everything else
# of it (the release's fields, the locks, the logs) stays the caller's,
# which the builder can read but not change.  chown goes through no link
# the builder left there, and changes the link itself (-h).
outputs() {
    local dir
    for dir in $(arches) src dist windows wasi npm; do
        [[ -d $work/$dir && ! -L $work/$dir ]] || mkdir -p "$work/$dir"
        # Parts run side by side, and what one removes meanwhile is no
        # matter; only what is not the builder's is handed over.
        # -execdir: chown works in each directory find has opened, so
        # that a directory swapped for a link meanwhile leads it nowhere.
        find "$work/$dir" -ignore_readdir_race ! -user "$builder" -execdir chown -h "$builder:$builder" {} + \
            2>/dev/null || true
    done
}

# reclaim: dist/ taken back from the builder, through no link, for the
# steps that sign and sum it as the caller: nothing the builder could
# still hold open writes there once they have looked.  A part made again
# in a root hands it over again (outputs).
reclaim() {
    chown -R -h -P "$EUID:$(id -g)" "$work/dist"
}

# emptied DIR: DIR made, or emptied of all it holds; a directory of the
# work directory's outputs is the builder's in a directory it cannot
# write, and so stays where it is.
emptied() {
    if [[ -d $1 && ! -L $1 ]]; then
        find "$1" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
    else
        mkdir -p "$1"
    fi
}

# in_root SUITE COMMAND...: COMMAND run as the builder in SUITE's root
# (packaging/root), in an environment of its own, with the work directory
# at /sablona/work and a copy of this clone's parts and repository,
# read-only, at /sablona/clone, whatever
# their paths are outside; with as_root=1, as root (the image builder
# alone, which needs it); with in_root_emulator=FILE, the machine's static
# emulator FILE at /tmp/emulator, read-only; with in_root_fd=N, the
# caller's descriptor N kept open for it, which no other is.  The mounts are made in a
# mount namespace of the command's own, private before the first of them,
# so that none shows outside it and all vanish with it, however it ends;
# and in PID, IPC, network and host name namespaces of its own, so that
# nothing it starts outlives it, nothing it leaves in System V IPC stays,
# and it reaches no network.  The root takes its writes in a layer of
# memory of the command's own (overlayfs), so that the root kept in the
# cache stays as made whoever runs, and /tmp, /var/tmp, /run and /dev/shm
# are empty and the command's own.
in_root() {
    local root drop=() base status=0
    root=$(root_of "$1")
    [[ -d $root && ! -L $root && -f $root/.sablona-root && $(stat -c %u "$root") == 0 ]] ||
        fail "no root of $1 as $work/lock/$1 locks it in $cache/roots (packaging/root makes it)"
    shift
    if [[ ${as_root:-} != 1 ]]; then
        outputs
        drop=(/usr/bin/setpriv "--reuid=$builder" "--regid=$builder" --clear-groups --no-new-privs
            --inh-caps=-all --bounding-set=-all --)
    fi
    # What the root sees of this clone: the parts as the work tree holds
    # them now and the repository, copied where the builder can read them
    # whatever the clone's modes or file system (one made under a umask of
    # 077, a FUSE mount that only its owner can enter).
    base=$(mktemp -d "$work/.root.XXXXXX")
    mkdir "$base/clone" "$base/layer" "$base/root"
    cp -R "$top/packaging" "$base/clone/packaging"
    cp -R "$(git -C "$top" rev-parse --path-format=absolute --git-common-dir)" "$base/clone/.git"
    chmod -R a+rX "$base"
    # unshare dies with the part, however the part ends, and everything in
    # its namespaces with it (--kill-child).
    # shellcheck disable=SC2016 # expanded by the shell inside
    setpriv --pdeathsig KILL -- \
        unshare --mount --pid --ipc --net --uts --fork --kill-child --propagation unchanged -- bash -euc '
        root=$1 work=$2 base=$3 emulator=$4 keep=$5 drops=$6
        shift 6
        drop=("${@:1:drops}")
        shift "$drops"
        # / where it is a mount point; in a chroot, where it is none, the
        # directory that every mount below lies under, bound onto itself.
        if ! mount --make-rprivate / 2>/dev/null; then
            mount --bind "$base" "$base"
            mount --make-rprivate "$base"
        fi
        # The root kept in the cache, under a layer of memory that takes
        # every write, so that it stays as made whoever runs in it.
        mount -t tmpfs -o mode=755 tmpfs "$base/layer"
        mkdir "$base/layer/upper" "$base/layer/work"
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$base/layer/upper,workdir=$base/layer/work" "$base/root"
        root=$base/root
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        for dir in tmp var/tmp run dev/shm; do
            mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/$dir"
        done
        if [[ -n $emulator ]]; then
            : >"$root/tmp/emulator"
            mount --bind "$emulator" "$root/tmp/emulator"
            mount -o remount,bind,ro "$root/tmp/emulator"
        fi
        mount --bind "$work" "$root/sablona/work"
        mount --bind "$base/clone" "$root/sablona/clone"
        mount -o remount,bind,ro "$root/sablona/clone"
        # No descriptor of the caller reaches the command (a log, a lock,
        # the jobserver of make) but the standard ones and the one handed in.
        for fd in /proc/self/fd/*; do
            fd=${fd##*/}
            ((fd <= 2 || fd == keep)) || eval "exec $fd>&-"
        done
        # A session of its own, with no controlling terminal: that of the
        # caller would take input pushed into it (TIOCSTI) as typed.  This
        # shell stays, as root, the first process of the namespace, which
        # unshare takes down (--kill-child) when it dies: the command, once
        # it is the builder, would no longer be.
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp \
            /usr/bin/setsid --wait "${drop[@]}" /bin/bash -c "umask 022 && exec \"\$@\"" _ "$@" 0<&0 &
        wait "$!"
    ' _ "$root" "$work" "$base" "${in_root_emulator:-}" "${in_root_fd:--1}" "${#drop[@]}" "${drop[@]}" "$@" ||
        status=$?
    rm -rf --one-file-system "$base"
    return "$status"
}

# side_by_side TARGET...: the lists, locks or fetches TARGET... of
# packaging/release.mk, none of which waits for another, made $jobs at
# once, each whatever another gives (make -k), its output into the work
# directory's logs/TARGET; then their logs, in the order they started
# (with quiet_parts set, only when one failed), and a failure naming
# those that failed, with the status the first to fail gave, or the
# part's fail_status where it sets one.
side_by_side() {
    local status=0 name first="" failed=()
    command -v make >/dev/null || fail "make is needed: apt-get install make"
    mkdir -p "$work/logs"
    rm -f "$work/logs/.started" "$work/logs/.failed" "$work/logs/.make"
    # What make says itself, the targets' logs aside, is shown only when it
    # could not make them.
    env work="$work" parts="$parts" make -r -R -k -j "$jobs" -f "$parts/release.mk" ARCHES="$(arches | tr '\n' ' ')" \
        SUITES="$(listed_suites | tr '\n' ' ')" "$@" </dev/null >"$work/logs/.make" 2>&1 || status=$?
    if [[ -z ${quiet_parts:-} || $status -ne 0 ]] && [[ -f $work/logs/.started ]]; then
        while read -r name; do
            [[ ! -f $work/logs/$name ]] || cat "$work/logs/$name" >&2
        done <"$work/logs/.started"
    fi
    ((status)) || return 0
    if [[ ! -f $work/logs/.failed ]]; then
        cat "$work/logs/.make" >&2
        fail "make could not make $* (above)"
    fi
    while read -r name status; do
        failed+=("$name")
        first=${first:-$status}
    done <"$work/logs/.failed"
    fail_status=${fail_status:-$first} fail "${failed[*]} failed (above)"
}

# part SUITE PART ARG...: the part packaging/PART run in SUITE's root on
# the work directory there.
# The image alone is built as root: buildah sets its layers' owners and
# unpacks them, which takes root (or subordinate IDs a root has none of).
part() {
    local suite=$1 name=$2 as_root=""
    shift 2
    [[ $name != image ]] || as_root=1
    as_root=$as_root in_root "$suite" "/sablona/clone/packaging/$name" /sablona/work "$@"
}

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
