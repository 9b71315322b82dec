package Sablona::Verify;
# packaging/verify's check: whether DIST/SHA256SUMS.asc is a signature of
# DIST/SHA256SUMS made by the key the caller names, as gpg's status lines
# (never its words, which change with its version and locale) say.
use strict;
use warnings;
use Sablona::Buildinfo ();

*fail = \&Sablona::Buildinfo::fail;

# verify KEY DIST SCRATCH: the status packaging/verify gives (0 KEY made
# it, 1 a bad signature, 2 it cannot be accepted); SCRATCH is the
# caller's alone.
sub verify {
    my ($key, $dist, $scratch) = @_;
    $Sablona::Buildinfo::program = 'verify';
    fail("$dist holds no SHA256SUMS and SHA256SUMS.asc") unless -f "$dist/SHA256SUMS" && -f "$dist/SHA256SUMS.asc";
    my ($want, @command);
    if ($key =~ /\A(?:[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})\z/) {
        fail('gpg is needed to verify SHA256SUMS.asc: apt-get install gnupg') unless on_path('gpg');
        $want = uc $key;
        @command = ('gpg', '--batch', '--no-tty', '--status-fd', '3', '--verify');
    } elsif (-f $key) {
        fail('gpgv is needed to verify SHA256SUMS.asc: apt-get install gpgv') unless on_path('gpgv');
        # A home of its own, so that no keyring of the caller's is trusted.
        mkdir "$scratch/home", 0700 or fail("cannot make $scratch/home: $!");
        my $keyring = Cwd::realpath($key);
        @command = ('gpgv', '--homedir', "$scratch/home", '--keyring', $keyring, '--status-fd', '3');
    } else {
        fail("the key must be a fingerprint (40 or 64 hexadecimal digits) or a keyring file, not '$key'");
    }
    # gpg's status lines on descriptor 3, its words on standard error,
    # each into a file of the scratch directory.
    my $pid = fork // fail("cannot fork: $!");
    if (!$pid) {
        open STDERR, '>', "$scratch/said" or exit 127;
        # Descriptors up to 3 stay open across exec: the status file may
        # be opened as 3 itself, where no other was.
        $^F = 3;
        open my $status, '>', "$scratch/status" or exit 127;
        require POSIX;
        POSIX::dup2(fileno $status, 3) or exit 127;
        exec @command, '--', "$dist/SHA256SUMS.asc", "$dist/SHA256SUMS" or exit 127;
    }
    waitpid $pid, 0;
    my @status = lines("$scratch/status");
    # gpg's own words, printable, for the reason.
    my $said = sub { print STDERR map { s/[\x00-\x09\x0b-\x1f\x7f]//gr } lines("$scratch/said", 1) };
    if (grep { /\A\[GNUPG:\] BADSIG / } @status) {
        $said->();
        print STDERR "packaging/verify: SHA256SUMS.asc is a bad signature of SHA256SUMS\n";
        return 1;
    }
    # Each good signature, one a block from NEWSIG on: the key that signed
    # (a subkey, perhaps) and its primary key, as VALIDSIG names them.
    my ($n, %good, %signer, %primary) = (0);
    for (@status) {
        my @f = split ' ';
        next unless @f >= 2 && $f[0] eq '[GNUPG:]';
        $n++ if $f[1] eq 'NEWSIG';
        $good{$n} = 1 if $f[1] eq 'GOODSIG';
        ($signer{$n}, $primary{$n}) = ($f[2], @f >= 12 ? $f[11] : $f[2]) if $f[1] eq 'VALIDSIG';
    }
    my @others;
    for my $i (sort { $a <=> $b } grep { $signer{$_} } keys %good) {
        if (!defined $want || $want eq $primary{$i} || $want eq $signer{$i}) {
            print "packaging/verify: SHA256SUMS.asc is a good signature of SHA256SUMS by $primary{$i}\n";
            return 0;
        }
        push @others, $primary{$i};
    }
    $said->();
    fail("SHA256SUMS.asc was made by the key @others, not by $want") if @others;
    my $has = sub { my ($word) = @_; grep { /\A\[GNUPG:\] $word / } @status };
    fail('SHA256SUMS.asc was made by a key that has been revoked') if $has->('REVKEYSIG');
    fail('SHA256SUMS.asc was made by a key that has expired') if $has->('EXPKEYSIG');
    fail('SHA256SUMS.asc is a signature that has expired') if $has->('EXPSIG');
    fail('SHA256SUMS.asc was made by a key that is not the one named, or cannot be checked (above)')
        if $has->('ERRSIG') || $has->('NO_PUBKEY');
    fail('SHA256SUMS.asc is no signature gpg can verify (above)');
}

sub on_path {
    my ($program) = @_;
    return grep { -x "$_/$program" } split /:/, $ENV{PATH} // '';
}

sub lines {
    my ($path, $keep) = @_;
    open my $fh, '<:raw', $path or return ();
    return $keep ? <$fh> : map { s/\n\z//r } <$fh>;
}

use Cwd ();

1;
