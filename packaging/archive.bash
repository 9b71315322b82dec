# packaging/archive.bash, sourced by packaging/lib.bash: the Debian
# archive as a release reads it, through an apt configuration of its own.
# shellcheck shell=bash disable=SC2154 # the variables lib.bash sets: work, parts, top, cache, jobs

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
    local paragraph name arch request count=0
    offered=()
    while IFS= read -r -d '' paragraph; do
        # A name apt-cache knows no package of it takes as a pattern: one
        # that matches thousands would hold this loop for minutes, so more
        # paragraphs than twice the requests is no answer to them.
        ((++count <= 2 * $# + 2)) || fail "the archive answers ${*:1:3}... with more packages than were asked for: a name is no package's"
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
