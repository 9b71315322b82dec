# packaging/roots.bash, sourced by packaging/lib.bash: the directories a
# release trusts, and the roots its parts run in, as the builder.
# shellcheck shell=bash disable=SC2154 # the variables lib.bash sets: work, parts, top, cache, jobs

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
