package Sablona::Buildinfo;
# BUILDINFO: what made a release's bytes and what they are, a Debian
# control file of paragraphs (Dpkg::Control reads each, python-debian and
# grep-dctrl too), and the one owner of its form: the schema, the writer
# (packaging/buildinfo) and the reader (packaging/read-buildinfo,
# packaging/compare).
#
# A BUILDINFO may come from anywhere, so the reader takes only what the
# writer would write, byte for byte: Debian's parser reads it, then the
# paragraphs it read are written again and must be the file itself, so
# that no comment, no space around a colon, no field in another case, no
# trailing space, no second blank line, no continuation line where none
# belongs can make one tool read what another does not.  Then every value
# is checked against its field's grammar, whole, and every list item too.
# A refusal names the line, and the part it ends has status 2.
use strict;
use warnings;
use Dpkg::Control;
use Digest::SHA ();
use Encode ();
use Exporter 'import';
our @EXPORT_OK = qw(fail read_buildinfo write_paragraphs read_record write_record maintainer_ok table);

# fail MESSAGE: says what went wrong, as every part does, and ends the
# part with status 2: whatever the reader refuses, the caller cannot tell.
our $program = $0 =~ s{.*/}{}r;
sub fail {
    print STDERR "packaging/$program: @_\n";
    exit 2;
}

# The grammars of what BUILDINFO records, each matched whole: a Debian
# package's name and version as Debian's policy defines them (a
# version's upstream part starts with a digit, holds a hyphen only when a
# revision follows it, and a colon only after an epoch), SHA-256 and
# git's commit names in lowercase hexadecimal, a file released a plain
# name.  None can start with "-", so none can become an option of the
# command it is given to; none holds a space, a quote, a "$", a "%" or a
# "/" but the texts, which reach no command.
my $package = qr/[a-z0-9][a-z0-9+.-]+/;
my $version = qr/(?:[0-9]+:)?[0-9](?:[A-Za-z0-9.+~]*|[A-Za-z0-9.+~-]*-[A-Za-z0-9.+~]+)/;
my $sha256 = qr/[0-9a-f]{64}/;
my $release = qr/[0-9]+(?:\.[0-9]+)*/;
my $file = qr/[A-Za-z0-9][A-Za-z0-9._+-]{0,254}/;
my $arch_name = qr/[a-z0-9]+/;
# What BUILDINFO says of a program or a reason: printable ASCII, neither
# starting nor ending with a space.
my $text = qr/[\x21-\x7e](?:[\x20-\x7e]*[\x21-\x7e])?/;
# A Release file's Date, as Debian's archives write it.
my $date = qr/(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} (?:UTC|GMT|[+-][0-9]{4})/;
# A CMake option a release takes: one of the project's own switches, no
# variable of CMake's, which could name a program to run (a compiler
# launcher) or a file to read (a toolchain).
my $cmake_option = qr/-DSABLONA_[A-Z0-9_]+(?::BOOL)?=(?:ON|OFF)/;
my $source_list = qr/$package \(= $version\)(?:, $package \(= $version\))*/;

# maintainer_ok VALUE: whether VALUE is a maintainer, "Name <address>", on
# one line, at most 256 bytes, in UTF-8 as Unicode defines it (no code
# point past U+10FFFF, no surrogate, no overlong or 5- or 6-byte form;
# the strict decoder refuses Unicode's noncharacters too), that shows what
# it says: no control character (C1's included: a terminal obeys them
# too), no format character (bidi overrides and isolates, zero-width
# ones, a BOM), no line or paragraph separator, which would make a
# package's field or a verdict read otherwise than its bytes, no space but
# the plain one and nothing that shows as nothing (a no-break or
# ideographic space, a Hangul filler, a braille blank, any
# default-ignorable character), and no other form of <, > or @
# (fullwidth, small, angle quotation marks and brackets, modifier and
# syllabic arrowheads), which would pass for another address.
sub maintainer_ok {
    my ($value) = @_;
    return 0 unless length $value <= 256 && $value =~
        /\A[^-<>\x00-\x20\x7f](?:[^<>\x00-\x1f\x7f]*[^<>\x00-\x20\x7f])? <[^-<>\x00-\x20\x7f][^<>\x00-\x20\x7f]*@[^<>\x00-\x20\x7f]+>\z/;
    my $name = eval { Encode::decode('UTF-8', $value, Encode::FB_CROAK) };
    return 0 unless defined $name;
    return 0 if $name =~ /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}\x{2800}]|(?!\x{20})\p{Zs}/;
    return 0 if $name =~ /[\x{FF1C}\x{FF1E}\x{FF20}\x{FE64}\x{FE65}\x{FE6B}\x{2039}\x{203A}\x{3008}\x{3009}\x{2329}\x{232A}\x{27E8}\x{27E9}\x{02C2}\x{02C3}\x{00AB}\x{00BB}\x{276E}\x{276F}\x{1438}\x{1433}]/;
    return 1;
}

# table: what this clone's packaging/architectures says, which a
# BUILDINFO's names must be of: each architecture's suites, in order.
sub table {
    my $parts = __FILE__ =~ s{/Sablona/Buildinfo\.pm\z}{}r;
    open my $rows, '-|', "$parts/table", 'debian', 'suites' or fail("cannot run $parts/table: $!");
    my (@arches, %suites);
    while (<$rows>) {
        chomp;
        my ($arch, $suites) = split /\|/, $_, 2;
        push @arches, $arch;
        $suites{$arch} = [split ' ', $suites];
    }
    close $rows or fail("packaging/architectures cannot be read (above)");
    return { arches => \@arches, suites => \%suites, known => { map { $_ => 1 } map { @$_ } values %suites } };
}

# The schema: each kind of paragraph, in the order they stand, named by
# its first field, with its fields in the order they are written, each
# given once or as a list (a multi-line field, one item a line, as
# Checksums-Sha256 is in Debian's .buildinfo), whether it may be left
# out, and its grammar: a check that returns what is wrong with a value,
# or nothing.  $at is the value of the paragraph's first field (its
# suite, architecture, target), $t the clone's table, $p the paragraph
# as read so far.
sub is { my ($re, $why) = @_; return sub { $_[0] =~ /\A(?:$re)\z/ ? undef : $why } }
# The names a files paragraph lists, once for all its signed ones.
my %named;
my $printable = is($text, 'is no line of printable text');
my $known_suite = sub { $_[2]{known}{$_[0]} ? undef : 'names no suite this clone builds in' };
my $of_arch = sub {
    my ($value, $at) = @_;
    $value =~ /\A$package:\Q$at\E\z/ ? undef : "names no package of $at";
};
our @schema = (
    [release => [
        [Format => once => is(qr/sablona BUILDINFO 3/, "is not 'sablona BUILDINFO 3', the format this command reads")],
        [Source => once => is(qr/sablona/, 'names no source but sablona')],
        [Version => once => is($release, 'names no version of sablona')],
        [Commit => once => is(qr/[0-9a-f]{40}/, 'names no commit (40 lowercase hexadecimal digits)')],
        # The commit's own bytes, from which a tree with no history (an
        # unpacked source archive) makes the commit again: its SHA-1 is
        # checked against Commit before it is used.
        ['Commit-Object' => once => is(qr/(?:[A-Za-z0-9+\/]{4})+(?:[A-Za-z0-9+\/]{2}==|[A-Za-z0-9+\/]{3}=)?/,
            'is no commit object in base64')],
        [Tag => once => is(qr/untagged|v$release/, "names no tag vVERSION, nor 'untagged'")],
        ['Source-Date-Epoch' => once => is(qr/0|[1-9][0-9]{0,11}/, 'gives no time in seconds')],
        [Maintainer => once => sub {
            maintainer_ok($_[0]) ? undef : "names no maintainer 'Name <address>' on one line, in UTF-8" }],
        ['Cmake-Options' => list => is($cmake_option,
            'names a CMake option a rebuild does not take: only -DSABLONA_...=ON or OFF'), 'optional'],
        ['Packaging-Suite' => once => $known_suite],
        [Cmake => once => $printable],
        [Git => once => $printable],
        [Packaging => once => $printable],
        ['Licence-Texts' => once => is(qr/$package $version/, 'names no package and version')],
    ]],
    # Each root a release was built in: its suite's Release files, with
    # the Date of each, and every package in it with its version and the
    # SHA-256 of the archive's file, as Debian's .buildinfo lists a
    # build's environment.
    [root => [
        [Root => once => $known_suite],
        ['Root-Dists' => list => sub {
            my ($value, $at) = @_;
            $value =~ /\A\Q$at\E(?:-updates|-security)? $date\z/ ? undef : "names no Release file of $at and its Date";
        }, undef, sub { $_[0] =~ s/ .*//sr }],
        ['Root-Packages' => list => sub {
            my ($value, $at, $t) = @_;
            return 'names no package NAME:ARCH, version and SHA-256'
                unless $value =~ /\A$package:($arch_name) $version $sha256\z/;
            $1 eq 'all' || $t->{suites}{$1} ? undef : 'names an architecture this clone does not build';
        }, undef, sub { $_[0] =~ s/:.*//sr }],
    ]],
    # Each architecture: its suite (and the suites it fell back from, and
    # why), its compiler and binutils, and every package its sysroot was
    # unpacked from, with the SHA-256 of the archive's index, the glibc
    # and GCC whose code they hold, and the packages' two fields.
    [architecture => [
        [Architecture => once => sub { $_[2]{suites}{$_[0]} ? undef : "names no architecture of this clone's packaging/architectures" }],
        [Suite => once => sub {
            my ($value, $at, $t) = @_;
            (grep { $_ eq $value } @{$t->{suites}{$at}}) ? undef : "names no suite $at is built in";
        }],
        [Fallbacks => list => sub {
            my ($value, $at, $t, $p) = @_;
            my ($suite, $why) = $value =~ /\A([a-z]+): ($text)\z/;
            defined $suite && $suite ne $p->{Suite} && grep({ $_ eq $suite } @{$t->{suites}{$at}}) ? undef
                : "names no other suite $at is built in, and why it fell back from it";
        }, 'optional', sub { $_[0] =~ s/:.*//sr }],
        ['Security-Updates' => once => $printable],
        [Compiler => once => $printable],
        [Binutils => once => $printable],
        ['Sysroot-Packages' => list => sub {
            my ($value, $at) = @_;
            return 'names no package NAME[:ARCH], version and SHA-256'
                unless $value =~ /\A$package(?::($arch_name))? $version $sha256\z/;
            !defined $1 || $1 eq $at ? undef : "names a package of another architecture than $at";
        }, undef, sub { $_[0] =~ s/[: ].*//sr }],
        ['C-Library' => once => $of_arch],
        ['C++-Library' => once => $of_arch],
        ['Gcc-Runtime' => once => $of_arch],
        ['Linked-Glibc' => once => is($version, 'names no version of glibc')],
        ['Built-Using' => once => is($source_list, "names no source packages 'NAME (= VERSION)'")],
        ['Static-Built-Using' => once => is($source_list, "names no source packages 'NAME (= VERSION)'")],
    ]],
    # The Windows executable and the WASI module, built in the packaging
    # root: their compiler and linker, and every package of the root whose
    # code they hold (and for the executable, the DLLs it imports and its
    # SHA-256 inside the zip).
    [target => [
        [Target => once => is(qr/windows-x86_64|wasm32-wasi/, 'names no target this clone builds')],
        ['Built-In' => once => $known_suite],
        [Compiler => once => $printable],
        [Binutils => once => $printable, 'optional'],
        [Linker => once => $printable, 'optional'],
        ['Linked-Packages' => list => is(qr/$package(?::$arch_name)? $version/, 'names no package and version'),
            undef, sub { $_[0] =~ s/[: ].*//sr }],
        [Imports => list => is(qr/[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*\.(?:dll|DLL)/, 'names no DLL'), 'optional'],
        ['Executable-Sha256' => once => is($sha256, 'gives no SHA-256 of sablona.exe'), 'optional'],
    ]],
    # The npm packages, packed by the tar and gzip above, each with the
    # system npm installs it for and what it holds; Node ran the launcher.
    [npm => [
        [Node => once => $printable],
        ['Npm-Packages' => list => is(qr/$file\.tgz (?:$arch_name|-) (?:$arch_name|-) $text/,
            'names no npm package, its system and what it holds'), undef, sub { $_[0] =~ s/ .*//sr }],
    ]],
    # Every file released but BUILDINFO itself, the SBOM and the sums,
    # which are made from it: SHA-256, size and name, an .rpm's as
    # rpmbuild made it, before it was signed, and once signed its own too.
    [files => [
        ['Checksums-Sha256' => list => sub {
            my ($value) = @_;
            return 'gives no SHA-256, size and plain file name' unless $value =~ /\A$sha256 (?:0|[1-9][0-9]{0,11}) ($file)\z/;
            # What is made from BUILDINFO it cannot name.
            $1 =~ /\A(?:BUILDINFO|SHA256SUMS.*|.*\.cdx\.json)\z/ ? 'names a file made from BUILDINFO, which it cannot list' : undef;
        }, undef, sub { $_[0] =~ s/.* //sr }],
        ['Signed-Checksums-Sha256' => list => sub {
            my ($value, $at, $t, $p) = @_;
            return 'gives no SHA-256, size and name of an .rpm' unless $value =~ /\A$sha256 (?:0|[1-9][0-9]{0,11}) ($file\.rpm)\z/;
            my $name = $1;
            $named{$p} //= { map { s/.* //r => 1 } @{$p->{'Checksums-Sha256'}} };
            $named{$p}{$name} ? undef : 'names an .rpm Checksums-Sha256 does not';
        }, 'optional', sub { $_[0] =~ s/.* //sr }],
    ]],
);
my %kinds = map { $schema[$_][1][0][0] => $_ } 0 .. $#schema;
my %kind_named = map { $schema[$_][0] => $_ } 0 .. $#schema;

# write_paragraphs PARAGRAPH...: the text of the PARAGRAPHs, each a list
# of [FIELD, VALUE] (VALUE a list of items for a list field), separated by
# a blank line: a field given once on its line, a list as a field of its
# own line and an item a line after it, a space before each.
sub write_paragraphs {
    return join "\n", map {
        join '', map {
            my ($field, $value) = @$_;
            ref $value ? "$field:\n" . join('', map { " $_\n" } @$value) : "$field: $value\n";
        } @$_;
    } @_;
}

# paragraph KIND FIELDS: the paragraph of KIND made of the hash FIELDS
# (records, which hold more), each field of the schema's in its order, a
# list as its items; fails naming one that is not left out but missing.
sub paragraph {
    my ($kind, $fields) = @_;
    my @out;
    for my $row (@{$schema[$kind_named{$kind}][1]}) {
        my ($field, $arity, undef, $optional) = @$row;
        my $value = $fields->{$field};
        $value = [$value] if defined $value && $arity eq 'list' && !ref $value;
        if (!defined $value || (ref $value && !@$value)) {
            fail("the records give no $field for the paragraph of $kind") unless $optional;
            next;
        }
        push @out, [$field, $value];
    }
    return \@out;
}

# buildinfo_of WORK TOOLS: the BUILDINFO of the release made in WORK, from
# its records and TOOLS, a record of the tools that packaged it (CMake,
# Git, Packaging, Licence-Texts), with its Checksum line.
sub buildinfo_of {
    my ($work, $tools) = @_;
    $program = 'buildinfo';
    my $release = read_record("$work/release");
    my @paragraphs = paragraph(release => {
        %$release, %{read_record($tools)}, Format => 'sablona BUILDINFO 3', Source => 'sablona' });
    push @paragraphs, map { paragraph(root => read_record($_)) } sort glob "$work/roots/*";
    my %rpm;
    for my $arch (@{table()->{arches}}) {
        my $record = read_record("$work/$arch/record");
        push @paragraphs, paragraph(architecture => { %$record, Architecture => $arch });
        $rpm{$record->{Rpm}} = $record;
    }
    for my $target (qw(windows wasi)) {
        push @paragraphs, paragraph(target => {
            %{read_record("$work/$target/record")}, 'Built-In' => $release->{'Packaging-Suite'} });
    }
    push @paragraphs, paragraph(npm => read_record("$work/npm/record"));
    # The SBOM and the sums are made from BUILDINFO, so it cannot name
    # them; an .rpm is named as rpmbuild made it, and signed as released.
    my (@files, @signed);
    opendir my $dir, "$work/dist" or fail("cannot read $work/dist");
    for my $name (sort grep { !-l "$work/dist/$_" && -f _ } readdir $dir) {
        next if $name eq 'BUILDINFO' || $name =~ /\.cdx\.json\z|\ASHA256SUMS/;
        open my $fh, '<:raw', "$work/dist/$name" or fail("cannot read $work/dist/$name");
        my $made = Digest::SHA->new(256)->addfile($fh)->hexdigest . ' ' . (-s $fh) . " $name";
        if (my $record = $rpm{$name}) {
            push @files, "$record->{'Rpm-Unsigned-Sha256'} $record->{'Rpm-Unsigned-Size'} $name";
            push @signed, $made if $made ne $files[-1];
        } else {
            push @files, $made;
        }
    }
    push @paragraphs, paragraph(files => { 'Checksums-Sha256' => \@files, 'Signed-Checksums-Sha256' => \@signed });
    my $text = write_paragraphs(@paragraphs) . "\n";
    return $text . 'Checksum: ' . Digest::SHA::sha256_hex($text) . "\n";
}

# read_record FILE: the fields of FILE, a record or lock that trusted code
# wrote (a part, packaging/choose), as a hash: a field given once as its
# value, a list as its items.
sub read_record {
    my ($path) = @_;
    my $control = Dpkg::Control->new(type => CTRL_UNKNOWN);
    $control->load($path);
    my %fields;
    for my $field (keys %$control) {
        my $value = $control->{$field};
        $fields{$field} = $value =~ s/\A\n// ? [split /\n/, $value] : $value;
    }
    return \%fields;
}

# refuse NAME NUMBER LINE WHY: the line NUMBER of the BUILDINFO NAME is
# refused, shown with each byte past ASCII (a maintainer's only) and each
# that does not print as an escape.
sub refuse {
    my ($name, $number, $line, $why) = @_;
    $line =~ s/([^\x20-\x7e])/sprintf '\\x%02x', ord $1/ge;
    fail("$name line $number ('$line') $why");
}

# read_buildinfo FILE [NAME]: the BUILDINFO FILE (NAME, as the caller
# knows it, in what it says), checked whole as above before any of it is
# used: its bytes, the SHA-256 of everything before its last line that
# the last line gives, its paragraphs and fields as Debian's parser reads
# them, their form, each as the writer writes it, and each value.  Gives
# the paragraphs, as a hash: release, and root, architecture and target
# (each a hash by its first field's value, with order, the values in the
# order they stand), npm and files, each paragraph a hash of its fields,
# a list field's value the list of its items.
sub read_buildinfo {
    my ($path, $name) = @_;
    $name //= $path;
    my $t = table();
    %named = ();
    open my $fh, '<:raw', $path or fail("no BUILDINFO at $name");
    # A release's is some thousand lines, 100 KiB: a bound well past it
    # keeps a crafted one from holding the reader for long.
    my $size = -s $fh;
    fail("$name is no BUILDINFO: it is empty or larger than 2 MiB") unless $size && $size <= 2097152;
    my $bytes = do { local $/; <$fh> };
    close $fh;
    fail("$name is cut short: its last line has no end") unless $bytes =~ /\n\z/;
    my @lines = split /\n/, $bytes, -1;
    pop @lines;
    fail("$name is no BUILDINFO: it has more than 20000 lines") if @lines > 20000;
    # No byte of the file is shown before every line has passed as
    # printable: a line is named by its number until then.  Bytes past
    # ASCII stand only in the maintainer's name, checked there.
    for my $i (0 .. $#lines) {
        fail("$name line @{[$i + 1]} holds a control character or a NUL byte") if $lines[$i] =~ /[\x00-\x1f\x7f]/;
        fail("$name line @{[$i + 1]} holds a byte that is not ASCII")
            if $lines[$i] =~ /[\x80-\xff]/ && $lines[$i] !~ /\AMaintainer: /;
        # The commit object alone, in base64, may be longer: its message
        # is the author's.
        fail("$name line @{[$i + 1]} is longer than 4096 bytes")
            if length $lines[$i] > 4096 && !(length $lines[$i] <= 262144 && $lines[$i] =~ /\ACommit-Object: /);
    }
    fail("$name is no BUILDINFO this command reads (its first line is not 'Format: sablona BUILDINFO 3')")
        unless $lines[0] eq 'Format: sablona BUILDINFO 3';
    my ($sum) = $lines[-1] =~ /\AChecksum: ($sha256)\z/;
    fail("$name is cut short or changed: its last line is not the SHA-256 of the lines before it")
        unless defined $sum && Digest::SHA::sha256_hex(substr $bytes, 0, -length("$lines[-1]\n")) eq $sum;

    # Where each paragraph Debian's parser reads starts, as it reads them:
    # past blank lines (a line of spaces is one) and comments.
    my @starts;
    my $border = 1;
    for my $i (0 .. $#lines) {
        next if $lines[$i] =~ /\A#/;
        if ($lines[$i] =~ /\A\s*\z/) {
            $border = 1;
        } elsif ($border) {
            push @starts, $i + 1;
            $border = 0;
        }
    }
    # What Debian's parser reads, paragraph by paragraph.
    open $fh, '<:raw', \$bytes or fail("cannot read $name");
    my @read;
    while (1) {
        my $control = Dpkg::Control->new(type => CTRL_UNKNOWN);
        my $more = eval { $control->parse($fh, $name) };
        if (!defined $more) {
            my $error = $@ =~ s/\s+\z//r;
            my ($number, $why) = $error =~ /at line (\d+): (.*)\z/s;
            $number //= $.;
            refuse($name, $number, $lines[$number - 1] // '', "is refused by Debian's parser: " . ($why // $error));
        }
        last unless $more;
        push @read, $control;
    }
    close $fh;

    # The last paragraph is the Checksum line alone; each before it is of
    # a kind the schema knows, in the schema's order of kinds, its fields
    # taken in the schema's order, the writer's.
    my $last = pop @read;
    refuse($name, scalar @lines, $lines[-1], 'is not a paragraph of its own, after a blank line')
        unless $last && join(' ', keys %$last) eq 'Checksum' && @lines > 2 && $lines[-2] eq '';
    my @paragraphs;
    my $kind_at = -1;
    for my $at (0 .. $#read) {
        my $control = $read[$at];
        my @fields = keys %$control;
        my $kind = $kinds{$fields[0]};
        my $first = $starts[$at] // 1;
        refuse($name, $first, $lines[$first - 1], 'starts no paragraph this command knows') unless defined $kind;
        refuse($name, $first, $lines[$first - 1], 'starts a paragraph out of its place') if $kind < $kind_at;
        $kind_at = $kind;
        my ($kind_name, $fields) = @{$schema[$kind]};
        my @out;
        for my $row (@$fields) {
            my ($field, $arity) = @$row;
            next unless exists $control->{$field};
            my $value = $control->{$field};
            # A list given on its field's line is written as a list, and so
            # is found to differ; a value given once never spans lines.
            $value = [$value =~ s/\A\n//r =~ /[^\n]+/g] if $arity eq 'list';
            push @out, [$field, $value];
        }
        push @paragraphs, [$kind, $control, \@out];
    }
    # The canonical form: what the writer writes of what the parser read,
    # with the fields in the schema's order, must be the file itself.
    # Fields the schema does not know, a field in another case, a list
    # given on one line, spaces the parser drops, comments and blank
    # lines it skips: each makes a difference, found at its line.
    my $written = write_paragraphs(map { $_->[2] } @paragraphs) . "\n" . "Checksum: $sum\n";
    if ($written ne $bytes) {
        my @made = split /\n/, $written, -1;
        my $i = 0;
        $i++ while $i < @lines && $i < @made && $lines[$i] eq $made[$i];
        my $line = $lines[$i] // '';
        my $why = $line =~ /\A#/ ? 'is a comment, which a BUILDINFO holds none of'
            : $line eq '' ? 'is a blank line where none belongs'
            : $line =~ /\s\z/ ? 'ends with a space'
            : $line =~ /\A\s/ ? 'is a continuation line where none belongs'
            : $line =~ /\A([^:\s]+)\s*:/ && !grep({ $_->[0] eq $1 } map { @{$_->[1]} } @schema)
                ? ((grep { lc $_->[0] eq lc $1 } map { @{$_->[1]} } @schema)
                    ? 'spells its field otherwise than BUILDINFO does' : 'is a field this command does not know')
            : $line =~ /\A[^:\s]+(?: +:|:(?! |\z)|:  )/ ? 'is not written "Field: value"'
            : 'is not where or as packaging/buildinfo writes it (a field out of its place, a list on one line, a field given twice)';
        refuse($name, $i + 1, $line, $why);
    }

    # Each value, whole, at its line.
    my %read = (release => undef, root => {}, architecture => {}, target => {}, npm => undef, files => undef);
    my $number = 0;
    for my $paragraph (@paragraphs) {
        my ($kind, undef, $out) = @$paragraph;
        my ($kind_name, $fields) = @{$schema[$kind]};
        my %row_of = map { $_->[0] => $_ } @$fields;
        my %p;
        my $at = $out->[0][1];
        my $first = $number + 1;
        my $again = ref $read{$kind_name} eq 'HASH' && $kind_name ne 'release' ? $read{$kind_name}{$at} : $read{$kind_name};
        refuse($name, $first, $lines[$first - 1], "starts a second paragraph of $kind_name" . ($kind_name =~ /\A(?:release|npm|files)\z/ ? '' : " $at"))
            if $again;
        for my $field (@$out) {
            my ($name_of, $value) = @$field;
            my (undef, undef, $check, undef, $key) = @{$row_of{$name_of}};
            $number++;
            if (ref $value) {
                refuse($name, $number, $lines[$number - 1], 'is a list of nothing') unless @$value;
                $p{$name_of} = [];
                my %seen;
                for my $item (@$value) {
                    $number++;
                    my $why = $check->($item, $at, $t, \%p);
                    refuse($name, $number, $lines[$number - 1], $why) if defined $why;
                    # A package, a suite or a file is named once in its list.
                    my $named = $key ? $key->($item) : $item;
                    refuse($name, $number, $lines[$number - 1], "names again what a line before it in $name_of names")
                        if $seen{$named}++;
                    push @{$p{$name_of}}, $item;
                }
            } else {
                my $why = $check->($value, $at, $t, \%p);
                refuse($name, $number, $lines[$number - 1], $why) if defined $why;
                $p{$name_of} = $value;
            }
        }
        for my $row (@$fields) {
            refuse($name, $first, $lines[$first - 1], "gives no $row->[0]")
                unless exists $p{$row->[0]} || $row->[3];
        }
        if (ref $read{$kind_name} eq 'HASH' && $kind_name ne 'release') {
            $read{$kind_name}{$at} = \%p;
            push @{$read{order}{$kind_name}}, $at;
        } else {
            $read{$kind_name} = \%p;
        }
        $number++;
    }
    fail("$name gives no paragraph of the release") unless $read{release};
    fail("$name gives no paragraph of the files released") unless $read{files};
    return \%read;
}

# write_record FILE PARAGRAPH: FILE, made new, holding PARAGRAPH.
sub write_record {
    my ($path, $paragraph) = @_;
    open my $fh, '>:raw', $path or fail("cannot write $path: $!");
    print $fh write_paragraphs($paragraph) or fail("cannot write $path: $!");
    close $fh or fail("cannot write $path: $!");
}

# unpacked PART FILE NAME DIR: the BUILDINFO FILE (NAME to the caller)
# read for the part PART, a bash part, which then reads only what trusted
# code wrote: DIR, a new directory, gets each paragraph as a record of
# its own, as written (DIR/release, DIR/root/SUITE,
# DIR/architecture/ARCH, DIR/target/TARGET, DIR/npm, DIR/files), and
# DIR/lock/ARCH and DIR/lock/SUITE, the locks the release was made from,
# as packaging/choose writes them, but for the packages asked of a root,
# which the clone's own code says.  The names of the files are checked
# values: architectures of the table, suites it names, the two targets.
sub unpacked {
    my ($part, $path, $name, $dir) = @_;
    $program = $part;
    my $read = read_buildinfo($path, $name);
    my %fields_of = map { $_->[0] => [map { $_->[0] } @{$_->[1]}] } @schema;
    my $of = sub {
        my ($kind, $p) = @_;
        return [map { exists $p->{$_} ? [$_, $p->{$_}] : () } @{$fields_of{$kind}}];
    };
    mkdir $dir or fail("cannot make $dir: $!");
    for my $kind (qw(root architecture target)) {
        mkdir "$dir/$kind" or fail("cannot make $dir/$kind: $!");
    }
    mkdir "$dir/lock" or fail("cannot make $dir/lock: $!");
    for my $kind (qw(release npm files)) {
        write_record("$dir/$kind", $of->($kind, $read->{$kind})) if $read->{$kind};
    }
    for my $kind (qw(root architecture target)) {
        for my $at (@{$read->{order}{$kind} // []}) {
            write_record("$dir/$kind/$at", $of->($kind, $read->{$kind}{$at}));
        }
    }
    for my $arch (@{$read->{order}{architecture} // []}) {
        my $p = $read->{architecture}{$arch};
        write_record("$dir/lock/$arch", [grep { $_->[0] =~ /\A(?:Architecture|Suite|Fallbacks|Sysroot-Packages)\z/ }
            @{$of->(architecture => $p)}]);
    }
    for my $suite (@{$read->{order}{root} // []}) {
        my $p = $read->{root}{$suite};
        write_record("$dir/lock/$suite", [[Root => $suite], ['Root-Packages' => $p->{'Root-Packages'}]]);
    }
    return 0;
}

1;
