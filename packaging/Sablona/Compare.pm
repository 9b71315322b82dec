package Sablona::Compare;
# packaging/compare's comparison: whether a release made (a rebuild's) is
# the release a BUILDINFO describes, file for file, and the release as
# published.  The BUILDINFO is read by its one reader
# (Sablona::Buildinfo) before anything is compared.
use strict;
use warnings;
use Digest::SHA ();
use File::Compare ();
use File::Copy ();
use Sablona::Buildinfo ();

*fail = \&Sablona::Buildinfo::fail;

sub sha256_of {
    my ($path) = @_;
    open my $fh, '<:raw', $path or fail("cannot read $path: $!");
    return Digest::SHA->new(256)->addfile($fh)->hexdigest;
}

sub slurp {
    my ($path) = @_;
    open my $fh, '<:raw', $path or fail("cannot read $path: $!");
    local $/;
    return scalar <$fh>;
}

# said MESSAGE: says MESSAGE, whose file names may be anyone's: each
# byte that does not print is shown as an escape.
sub said { print STDERR 'packaging/compare: ' . join(' ', @_) =~ s/([^\x20-\x7e])/sprintf '\\x%02x', ord $1/ger . "\n" }

# same ONE TWO: whether the files ONE and TWO hold the same bytes, read a
# block at a time.
sub same {
    my $compared = File::Compare::compare(@_);
    fail("cannot read $_[0] or $_[1]") if $compared < 0;
    return $compared == 0;
}

# status_of STATUS: a command's exit status, as wait gives it: one killed
# by a signal could not tell, which is 2.
sub status_of { return $_[0] & 127 ? 2 : $_[0] >> 8 }

# past_signature FILE: what follows the lead (96 bytes) and the signature
# header of the .rpm FILE: the header and payload its signature signs.
# The signature header is 16 bytes, 16 an entry and its data (the two
# counts, big-endian, at bytes 8 and 12 of it), padded to 8 bytes.  The lead is kept, which signing
# does not change.
sub past_signature {
    my $bytes = slurp($_[0]);
    return '' unless length $bytes >= 112 && substr($bytes, 96, 4) eq "\x8e\xad\xe8\x01";
    my ($entries, $data) = unpack 'NN', substr $bytes, 104, 8;
    my $size = 16 + $entries * 16 + $data;
    my $at = 96 + int(($size + 7) / 8) * 8;
    return $at < length $bytes ? substr($bytes, 0, 96) . substr($bytes, $at) : '';
}

# entries DIR: every name in DIR, those starting with a dot too.
sub entries {
    my ($dir) = @_;
    opendir my $dh, $dir or fail("cannot read $dir: $!");
    return sort grep { $_ ne '.' && $_ ne '..' } readdir $dh;
}

# compare PARTS KEY BUILDINFO NAME MADE DIST SCRATCH: the comparison, its
# status (0 the same, 1 a file differs, 2 it cannot tell); KEY and DIST
# empty where the caller gave none.  SCRATCH is the caller's alone.
sub compare {
    my ($parts, $key, $path, $name, $given, $dist, $scratch) = @_;
    $Sablona::Buildinfo::program = 'compare';
    my $read = Sablona::Buildinfo::read_buildinfo($path, $name);
    my (%recorded, %size, %signed);
    for (@{$read->{files}{'Checksums-Sha256'}}) {
        my ($hash, $bytes, $file) = split / /;
        ($recorded{$file}, $size{$file}) = ($hash, $bytes);
    }
    for (@{$read->{files}{'Signed-Checksums-Sha256'} // []}) {
        my ($hash, undef, $file) = split / /;
        $signed{$file} = $hash;
    }
    # Its files, even where MADE is a link to the directory, in a copy
    # the comparison may change.
    my $made = "$scratch/made";
    system("cp", "-R", "--", "$given/.", $made) == 0 or fail("cannot copy $given");
    # So too DIST, so that what is compared is what the signature is
    # checked on, whoever may write DIST meanwhile.
    if ($dist ne '') {
        mkdir "$scratch/dist" or fail("cannot make $scratch/dist: $!");
        system("cp", "-R", "--", "$dist/.", "$scratch/dist") == 0 or fail("cannot copy $dist");
    }
    my $published = $dist;
    $dist = "$scratch/dist" if $dist ne '';
    my $differ = 0;
    my %named;
    # differs MESSAGE ONE TWO: says MESSAGE, that a file differs, and
    # shows how ONE and TWO do, with diffoscope where it is installed.
    my $differs = sub {
        my ($message, $one, $two) = @_;
        said($message);
        if (system('sh', '-c', 'command -v diffoscope >/dev/null') == 0) {
            open my $out, '-|', 'diffoscope', '--no-progress', '--text', '-', $one, $two or fail("cannot run diffoscope");
            my $lines = 0;
            while (<$out>) { print STDERR $_ if $lines++ < 200 }
            close $out;
        } else {
            system('cmp', '--', $one, $two);
        }
        $differ = 1;
    };

    # What BUILDINFO records: each file and its SHA-256 (an .rpm's
    # unsigned).  Each file that differs is named once, here or below.
    for my $file (sort keys %recorded) {
        my $at = "$made/$file";
        if (-l $at || !-f _) {
            said("$file was not made again");
        } elsif ((my $hash = sha256_of($at)) ne $recorded{$file}) {
            my $what = "$file differs from BUILDINFO: SHA-256 $hash, recorded $recorded{$file}";
            if ($dist ne '' && -f "$dist/$file") {
                $differs->($what, "$dist/$file", $at);
            } else {
                said($what);
            }
        } elsif (-s $at != $size{$file}) {
            said("$file differs from BUILDINFO: " . (-s $at) . " bytes, recorded $size{$file}");
        } else {
            next;
        }
        $differ = 1;
        $named{$file} = 1;
    }
    # A release is files: anything else made (a directory, a link) is no
    # part of it.
    for my $file (entries($made)) {
        if (-l "$made/$file" || !-f _) {
            said("$given holds $file, which is no file of a release");
            $differ = 1;
        }
    }
    my @unlisted = grep {
        !-l "$made/$_" && -f _ && $_ ne 'BUILDINFO' && !/\.cdx\.json\z|\ASHA256SUMS/ && !exists $recorded{$_}
    } entries($made);
    if (@unlisted) {
        said("made again but not in BUILDINFO: @unlisted");
        $differ = 1;
    }
    my $signature;
    if ($dist ne '') {
        if (-l "$dist/BUILDINFO" || !-f _ || !same("$dist/BUILDINFO", $path)) {
            said("$published/BUILDINFO is not the BUILDINFO given");
            $differ = 1;
        }
        # A signed .rpm is the package made again when what its
        # signature signs, its header and its payload, is, byte for byte:
        # all that follows the lead and the signature header.  (Removing
        # the signature does not give back the bytes rpmbuild wrote:
        # rpmsign --delsign reserves the signature's space anew, as its
        # own version sizes it.)  The signed one, if it is the one
        # BUILDINFO records, then stands for it, so that the SBOM and the
        # sums, which name it, can be compared.
        for my $file (grep { /\.rpm\z/ && -f "$dist/$_" } entries($dist)) {
            # One made again that is not what BUILDINFO records is named
            # already, and DIST's is not to blame for it.
            next unless -f "$made/$file" && !$named{$file};
            next if same("$dist/$file", "$made/$file");
            if (sha256_of("$dist/$file") ne ($signed{$file} // '')) {
                said("$file is not the package BUILDINFO records, signed or not");
                $differ = 1;
                $named{$file} = 1;
                next;
            }
            my $signs = past_signature("$made/$file");
            if ($signs ne '' && $signs eq past_signature("$dist/$file")) {
                File::Copy::copy("$dist/$file", "$made/$file") or fail("cannot copy $dist/$file");
            } else {
                $differs->("$file (but for its signature) differs", "$dist/$file", "$made/$file");
                $named{$file} = 1;
            }
        }
        # The sums of what was made, as packaging/sums writes them.
        unlink "$made/SHA256SUMS";
        my @files = grep { !-l "$made/$_" && -f _ } entries($made);
        open my $sums, '>:raw', "$made/SHA256SUMS" or fail("cannot write the sums");
        print $sums sha256_of("$made/$_") . "  $_\n" for @files;
        close $sums or fail("cannot write the sums");
        # Every entry of DIST and of MADE, those whose names start with a
        # dot too: a .deb hidden from ls beside the release's is one all
        # the same.
        for my $file (entries($made)) {
            if (-l "$dist/$file" || !-f _) {
                said("$file is not in $published");
                $differ = 1;
                next;
            }
            next if $file eq 'BUILDINFO' || $named{$file} || -l "$made/$file" || !-f _;
            $differs->("$file differs", "$dist/$file", "$made/$file") unless same("$dist/$file", "$made/$file");
        }
        for my $file (entries($dist)) {
            # A release is files: a directory, a link or a pipe in its
            # place (a SHA256SUMS.asc that is a directory holding a .deb,
            # say) is no part of it, and is looked at no further.
            if (-l "$dist/$file" || !-f _) {
                said("$published holds $file, which is no file of a release");
                $differ = 1;
            } elsif (!-f "$made/$file" && $file ne 'SHA256SUMS.asc') {
                said("$published holds $file, which the release does not make");
                $differ = 1;
            }
        }
        # The signature is the maintainer's: it is checked against the key
        # the caller names, and against no other; without one, the
        # verdict says that it was not checked.  A release whose packages
        # BUILDINFO records signed must carry it.
        if (-f "$dist/SHA256SUMS.asc") {
            if ($key eq '') {
                $signature = 'SHA256SUMS.asc was not checked: no key was named (--key)';
            } else {
                # What verify says is said to the caller, not the verdict.
                my $pid = fork // fail("cannot fork: $!");
                if (!$pid) {
                    open STDOUT, '>&', \*STDERR or exit 127;
                    exec "$parts/verify", $key, $dist or exit 127;
                }
                waitpid $pid, 0;
                my $verified = status_of($?);
                if ($verified == 0) {
                    $signature = 'SHA256SUMS.asc verifies with the key named';
                } elsif ($verified == 1) {
                    $differ = 1;
                } else {
                    fail('SHA256SUMS.asc cannot be accepted (above)');
                }
            }
        } elsif (%signed) {
            said("BUILDINFO records signed packages, but $published holds no SHA256SUMS.asc");
            $differ = 1;
        } elsif ($key ne '') {
            fail("a key was named to verify the release's signature, but $published holds no SHA256SUMS.asc");
        } else {
            $signature = 'the release is unsigned';
        }
    }
    return 1 if $differ;
    print 'packaging/compare: every file is the same; '
        . ($signature // 'no release was given to compare, so no signature was checked') . "\n";
    return 0;
}

1;
