# files DIR: every file and link under DIR, relative to it, one a line.
files() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}
