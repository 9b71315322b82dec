package Sablona::Rebuild;
# packaging/rebuild's work once its arguments are checked: BUILDINFO read
# by its one reader, the commit it names found in this clone or made
# again of an unpacked source archive, that commit's packaging/release
# run with BUILDINFO's locks, and what it made compared.  Every command
# is run as a list, never through a shell, and every value BUILDINFO
# gives it has passed its grammar.
use strict;
use warnings;
use Cwd ();
use Sablona::Buildinfo ();

*fail = \&Sablona::Buildinfo::fail;

# output COMMAND...: what COMMAND prints, its last newline removed, or
# undef where it fails.
sub output {
    open my $out, '-|', @_ or fail("cannot run $_[0]: $!");
    my $text = do { local $/; <$out> } // '';
    close $out or return undef;
    return $text =~ s/\n\z//r;
}

# status_of STATUS: a command's exit status, as wait gives it: one killed
# by a signal could not tell, which is 2.
sub status_of { return $_[0] & 127 ? 2 : $_[0] >> 8 }

# run COMMAND...: COMMAND, which must succeed.
sub run {
    system(@_) == 0 or fail("@_ failed");
}

# rebuild PARTS TOP KEY KEEP BUILDINFO NAME DIST SCRATCH: the status
# packaging/rebuild gives (0 the same, 1 a file differs, 2 it cannot
# tell); KEY, KEEP and DIST empty where the caller gave none.  SCRATCH
# is the caller's alone and holds BUILDINFO, a copy nobody changes.
sub rebuild {
    my ($parts, $top, $key, $keep, $buildinfo, $name, $dist, $scratch) = @_;
    $Sablona::Buildinfo::program = 'rebuild';
    my $read = Sablona::Buildinfo::read_buildinfo($buildinfo, $name);
    my %recorded = %{$read->{release}};
    my $commit = $recorded{Commit};
    my @options = @{$recorded{'Cmake-Options'} // []};

    # The commit comes from this clone, or, where this tree is none (the
    # release's source archive, unpacked), from the tree itself and the
    # commit's own bytes that BUILDINFO carries: they are taken only once
    # their SHA-1 is the commit's name and the tree's files are the
    # commit's tree, as git add sees them (its .gitignore leaves a build
    # and dist/ out).  The commit then stands alone, its parents absent,
    # as in a shallow clone.
    my $origin = $top;
    # Where this tree is no clone, git says so, which is no news here.
    my $toplevel = output('sh', '-c', 'exec git -C "$0" rev-parse --show-toplevel 2>/dev/null', $top) // '';
    if ($toplevel ne Cwd::realpath($top)) {
        $origin = "$scratch/origin";
        my $git = "--git-dir=$origin/.git";
        run('git', 'init', '-q', '--template=', $origin);
        run('git', $git, "--work-tree=$top", 'add', '-A');
        my $tree = output('git', $git, 'write-tree') // fail("cannot read the tree of $top");
        require MIME::Base64;
        my $object = "$scratch/commit-object";
        open my $fh, '>:raw', $object or fail("cannot write $object: $!");
        print $fh MIME::Base64::decode_base64($recorded{'Commit-Object'});
        close $fh or fail("cannot write $object: $!");
        my $made = output('git', $git, 'hash-object', '-t', 'commit', '-w', '--', $object)
            // fail("${name}'s commit object is no commit");
        $made eq $commit or fail("${name}'s commit object is not the commit $commit it names, but $made");
        my ($of) = (output('git', $git, 'cat-file', 'commit', $commit) // '') =~ /\Atree ([0-9a-f]+)\n/;
        ($of // '') eq $tree or fail("the files of $top are not the tree of the commit $commit");
        open $fh, '>', "$origin/.git/shallow" or fail("cannot write $origin/.git/shallow: $!");
        print $fh "$commit\n";
        close $fh or fail("cannot write $origin/.git/shallow: $!");
        run('git', $git, 'update-ref', 'HEAD', $commit);
        print STDERR "packaging/rebuild: $top is no clone: its files are the tree of the commit $commit\n";
    } else {
        # A clone builds the commit it has checked out and no other: the
        # code a rebuild runs, as root, is the caller's choice, never a
        # BUILDINFO's.
        my $head = output('git', '-C', $top, 'rev-parse', '-q', '--verify', 'HEAD^{commit}') // '';
        $head eq $commit or fail("$name is of the commit $commit, but this clone has "
            . ($head || 'no commit') . " checked out: check out $commit (git checkout $commit), read it,"
            . " and run its packaging/rebuild");
    }
    # What the commit itself says it is, which the verdict names: not the
    # version BUILDINFO claims, which must be the same.
    my ($version) = (output('git', '-C', $origin, 'show', "$commit:CMakeLists.txt") // '')
        =~ /^project\(sablona VERSION ([0-9][0-9.]*) /m;
    defined $version or fail("the commit $commit gives no version in its CMakeLists.txt");
    $recorded{Version} eq $version
        or fail("$name says it is sablona $recorded{Version}, but its commit $commit is sablona $version");
    # The tag is this clone's word: v$version where it names the commit.
    my $tag = $recorded{Tag};
    $tag eq 'untagged' || $tag eq "v$version" or fail("$name names the tag $tag, but its commit $commit is sablona $version");
    my $tagged = 'untagged';
    if (defined(my $at = output('git', '-C', $origin, 'rev-parse', '-q', '--verify', "refs/tags/v$version^{commit}"))) {
        $at eq $commit || $tag eq 'untagged' or fail("$name names the tag $tag, which in this clone is the commit $at, not $commit");
        $tagged = "tagged v$version in this clone" if $at eq $commit;
    } elsif ($tag ne 'untagged') {
        $tagged = $origin ne $top ? "its tag $tag is not checked: a source archive carries none" : "its tag $tag is not in this clone";
    }

    # The release's work directory, in which in_root finds the roots.
    my $clone = "$scratch/sablona";
    run('git', 'clone', '-q', '--no-checkout', $origin, $clone);
    run('git', '-C', $clone, 'checkout', '-q', '--detach', $commit);
    print STDERR "packaging/rebuild: making sablona $version again from $commit ($tagged)\n";
    {
        local %ENV = %ENV;
        delete $ENV{SABLONA_SIGNING_KEY};
        @ENV{qw(SABLONA_REBUILD SABLONA_MAINTAINER SABLONA_WORK)} = ($buildinfo, $recorded{Maintainer}, "$scratch/work");
        my $pid = fork // fail("cannot fork: $!");
        if (!$pid) {
            open STDOUT, '>', "$scratch/release.log" or exit 127;
            open STDERR, '>&', \*STDOUT or exit 127;
            exec "$clone/packaging/release", @options or exit 127;
        }
        waitpid $pid, 0;
        if ($?) {
            open my $log, '<', "$scratch/release.log";
            print STDERR <$log> if $log;
            fail('the release could not be made again (above)');
        }
    }
    my $made = "$clone/dist";

    # Kept where the caller asked, in the directory it made for it, as it
    # was made, before anything compares it; a rebuild that cannot tell
    # leaves it not (the caller removes it).
    run('cp', '-R', '--', "$made/.", $keep) if $keep ne '';
    my $verdict = output("$parts/compare", ($key ne '' ? ('--key', $key) : ()), $buildinfo, $made, ($dist ne '' ? $dist : ()));
    my $compared = status_of($?);
    return 2 if $compared > 1;
    if ($compared == 1) {
        print STDERR "packaging/rebuild: sablona $version is not what BUILDINFO says (above)\n";
        return 1;
    }
    my ($signature) = ($verdict // '') =~ /; (.*)\z/s;
    print "packaging/rebuild: every file of sablona $version is the same, made again from $commit ($tagged); "
        . ($signature // 'no release was given to compare, so no signature was checked') . "\n";
    # The same is not current: what packaging/due says of the lists the
    # rebuild read is added to the verdict, and changes not its status.
    my $said;
    {
        local $ENV{SABLONA_LISTS} = 'kept';
        open my $out, '-|', 'sh', '-c', 'exec "$0" "$1" 2>"$2"', "$parts/due", $buildinfo, "$scratch/due.log"
            or fail("cannot run $parts/due: $!");
        $said = do { local $/; <$out> } // '';
        close $out;
    }
    my $dued = status_of($?);
    if ($dued == 1) {
        my @due = map { s/: a release is due\z//r } grep { /: a release is due\z/ } split /\n/, $said;
        print "packaging/rebuild: the archive now has newer versions of packages it links (packaging/due says which): "
            . join('; ', @due) . "\n";
    } elsif ($dued != 0) {
        print "packaging/rebuild: packaging/due cannot tell whether the archive now has newer versions of packages"
            . " it links; run it on $name to see why\n";
    }
    return 0;
}

1;
