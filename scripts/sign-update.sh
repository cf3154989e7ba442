#!/usr/bin/env bash
# Signs an update folder for Corvane: writes FOLDER/SHA256SUMS (sha256sum of every regular
# file under FOLDER, sorted, paths relative to it) and FOLDER/SHA256SUMS.sig (its DER
# signature with the publisher's ECDSA P-256 key), and SHA256SUMS.zst (the same, compressed,
# which runs ask for first; with --from, SHA256SUMS.from-H.zst, the patch from each older
# release's SHA256SUMS, asked before it by a run holding that release). Upload them with the
# release.
#   bash scripts/sign-update.sh [--zsync] [--expires DAYS] publisher.key FOLDER
# SHA256SUMS starts with "# corvane release TIME" (UTC; the signing time, or SOURCE_DATE_EPOCH
# when set): Corvane then refuses any release signed earlier than the one installed. With
# --expires it also says "# corvane expires TIME", DAYS after the release, after which Corvane
# refuses it. Then "# corvane size BYTES NAME" for every file: a run takes no body longer than
# its file's. `sha256sum -c SHA256SUMS` skips all these lines.
# With --from OLD_FOLDER (an older release as published; any number of them) it writes
# NAME.from-HHHHHHHHHHHHHHHH.zst (`zstd -19 --patch-from`; H the start of the old file's SHA-256)
# for every file whose bytes differ from OLD_FOLDER's same-named file, and removes every patch it
# did not make this time. With --compress it writes NAME.zst (`zstd -19 --long`) beside every
# file of at least 4 KiB that it makes at least 10 % smaller; a NAME.zst that does not decode to
# NAME stops the signing.
# With --zsync it first writes NAME.zsync (zsyncmake's block map) beside every file of at least
# 1 MiB (and removes it beside smaller ones), so that a run holding an older NAME fetches only
# the blocks that changed. A NAME.zsync whose length is not NAME's stops the signing.
# With --rollout PERCENT (0 to 100, at most two decimals) it writes "# corvane rollout PERCENT":
# a machine holding an older release takes this one only when its place (from its install id
# and this release's time) falls in that share; a first install always takes it. Signing the
# same folder again with --rollout 0 halts the release, with a larger share widens it.
# With --report URL it writes "# corvane report URL PERCENT": that share of runs (--report-share,
# 100 unless given) ends with one GET of URL?result=&step=&error=&http=&from=&to=&bytes=&corvane=.
# The update list (--list NAME, list.txt by default) is read as a run reads it: a release that
# every run would refuse is not signed, and the reason is told: a listed file that is not in
# FOLDER, a name the entry rules refuse (one that leaves the folder, breaks Windows' name rules,
# reaches Corvane's own names or is named as its temporary files are), a list that names
# nothing, or a file that changed while it was being signed (its size or hash line would not
# match).
set -euo pipefail
usage() {
    cat >&2 <<'TEXT'
usage: sign-update.sh [--list NAME] [--expires DAYS] [--zsync] [--compress] [--from OLD_FOLDER]... [--jobs N] KEY FOLDER
  --list NAME         the update list in FOLDER whose entries are checked (default: list.txt)
  --expires DAYS      runs refuse the release DAYS after it was signed
  --zsync             a block map NAME.zsync beside every file of at least 1 MiB
  --compress          NAME.zst beside every file it makes at least 10 % smaller
  --from OLD_FOLDER   a patch from each file of an older release as published (repeatable)
  --rollout PERCENT   only this share of machines holding an older release take it (0 halts)
  --report URL        runs report how they went with one GET of URL (http or https)
  --report-share PERCENT  the share of runs that report (default 100)
  --jobs N            files compressed and patched at once (default: every core)
TEXT
    exit 2
}
refuse() {
    echo "sign-update: not signed: $*" >&2
    exit 1
}
days=""
jobs=""
list=""
maps=""
compress=""
olds=()
rollout=""
report=""
report_share=""
# 0 to 100, at most two decimals: what a run reads as a share.
is_percent() {
    [[ "$1" =~ ^(100(\.0{1,2})?|[0-9]{1,2}(\.[0-9]{1,2})?)$ ]]
}
while [ $# -gt 2 ]; do
    case "$1" in
    --compress)
        compress=yes
        shift
        ;;
    --from)
        [ -d "${2:-}" ] || usage
        olds+=("$(cd "$2" && pwd)")
        shift 2
        ;;
    --expires)
        [[ "${2:-}" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || usage
        days="$2"
        shift 2
        ;;
    --zsync)
        maps=yes
        shift
        ;;
    --rollout)
        is_percent "${2:-}" || usage
        rollout="$2"
        shift 2
        ;;
    --report)
        [[ "${2:-}" =~ ^https?://[!-~]+$ ]] || usage
        report="$2"
        shift 2
        ;;
    --report-share)
        is_percent "${2:-}" || usage
        report_share="$2"
        shift 2
        ;;
    --jobs)
        [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
        jobs="$2"
        shift 2
        ;;
    --list)
        [ -n "${2:-}" ] || usage
        list="$2"
        shift 2
        ;;
    *) usage ;;
    esac
done
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
    usage
fi
if [ -n "$report_share" ] && [ -z "$report" ]; then
    usage
fi
key="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$2"
if [ -n "$list" ] && [ ! -f "$list" ]; then
    refuse "the list $list is not in $(pwd)"
fi
if [ -z "$list" ] && [ -f list.txt ]; then
    list=list.txt
fi
if [ -n "$list" ]; then
    # Entries as a run splits them: ',' and bytes 1..32 separate, '"' quotes at an entry's start
    # ("" inside is one quote), the list ends at its first NUL; each entry trimmed of bytes 0..32.
    if ! LC_ALL=C perl -e '
        local $/; my $text = <STDIN>; $text =~ s/\0.*//s;
        my @entries; my $pos = 0; my $n = length $text;
        my $skip = sub { $pos++ while $pos < $n && ord(substr($text, $pos, 1)) <= 32 };
        $skip->();
        while ($pos < $n) {
            my $entry = "";
            if (substr($text, $pos, 1) eq "\"") {
                $pos++;
                while ($pos < $n) {
                    my $q = index($text, "\"", $pos);
                    if ($q < 0) { $entry .= substr($text, $pos); $pos = $n; last }
                    $entry .= substr($text, $pos, $q - $pos); $pos = $q + 1;
                    if ($pos < $n && substr($text, $pos, 1) eq "\"") { $entry .= "\""; $pos++; next }
                    last;
                }
            } else {
                my $start = $pos;
                $pos++ while $pos < $n && ord(substr($text, $pos, 1)) > 32 && substr($text, $pos, 1) ne ",";
                $entry = substr($text, $start, $pos - $start);
            }
            $entry =~ s/^[\x00-\x20]+|[\x00-\x20]+$//g;
            push @entries, $entry if length $entry;
            $skip->();
            if ($pos < $n && substr($text, $pos, 1) eq ",") { $pos++; $skip->() }
        }
        my $bad = 0;
        my $say = sub { print STDERR "sign-update: not signed: $_[0]\n"; $bad = 1 };
        $say->("the list names no file") unless @entries;
        for my $name (@entries) {
            my @parts = split /[\/\\]/, $name, -1;
            my $first = lc $parts[0];
            if ($name =~ m{^[/\\]} || $name =~ /^.:/ || grep { $_ eq ".." } @parts) {
                $say->("$name leaves the folder: every run refuses it");
            } elsif ($name =~ /[:<>"|?*\x00-\x1f]/) {
                $say->("$name holds a character no Windows file name may hold: every run refuses it");
            } elsif (grep { /[. ]$/ && $_ ne "." } @parts) {
                $say->("$name has a part ending in a dot or a blank: every run refuses it");
            } elsif (grep { my $b = uc((split /\./, $_, 2)[0] // ""); $b =~ s/ +$//;
                            $b =~ /^(CON|PRN|AUX|NUL|CLOCK\$|CONIN\$|CONOUT\$|(COM|LPT)([1-9]|\xc2[\xb9\xb2\xb3]))$/ } @parts) {
                $say->("$name names a Windows device: every run refuses it");
            } elsif ($first =~ /^corvane-(undo|lock|partial|release\.sums|release\.sig|release\.tags|install-id|outcome\.json)$/ || (@parts > 1 && $first =~ /^(corvane-release|corvane\.pub)$/)
                     || (@parts == 1 && $first =~ /^updated_.*\.log$/)) {
                $say->("$name reaches one of Corvane'"'"'s own names: every run refuses it");
            } elsif ($parts[-1] =~ /^corvane-[A-Za-z0-9]{6}\.part\z/) {
                # The pattern of IsTemporaryFileName (platform/temporary_file_name.h).
                $say->("$name is named as Corvane'"'"'s temporary files are: every run refuses it");
            } elsif (! -f join("/", @parts)) {
                $say->("the list names $name, which is not in the folder");
            }
        }
        exit $bad;
    ' <"$list"; then
        exit 1
    fi
else
    echo "sign-update: note: no list.txt and no --list: the list's entries were not checked" >&2
fi
released="${SOURCE_DATE_EPOCH:-$(date -u +%s)}"
# One line as a long step finishes a file of at least 1 MiB: "WHAT (N bytes)", N what it made.
progress() { # WHAT INPUT OUTPUT
    [ "$(stat -c %s -- "$2")" -lt 1048576 ] ||
        echo "sign-update:   $1 ($(stat -c %s -- "$3") bytes)" >&2
}
stamp() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }
# What this script writes beside the files it signs.
signed_outputs=(! -path ./SHA256SUMS ! -path ./SHA256SUMS.sig ! -path './SHA256SUMS*.zst')
# The release's own files: everything but this script's outputs.
own_files() {
    find . -type f "${signed_outputs[@]}" ! -name '*.zsync' ! -name '*.zst' -printf '%P\0'
}
if [ -n "$compress" ] || ((${#olds[@]})); then
    command -v zstd >/dev/null || {
        echo "sign-update: --compress and --from need zstd (apt install zstd)" >&2
        exit 1
    }
fi
# Patches are made afresh from the folders given each time: one whose old or new side changed
# can never be signed.
find . -type f -regex '.*\.from-[0-9a-f]\{16\}\.zst' -delete
# Files go one to a core: a single zstd made to use several splits its input, and on real
# executables its output grew (bench/RESULTS.md), so each stays single-threaded.
cores="${jobs:-$(nproc 2>/dev/null || echo 1)}"
export -f progress
for old in "${olds[@]}"; do
    count="$(own_files | tr -cd '\0' | wc -c)"
    echo "sign-update: patches from $old ($count files, $cores at a time)" >&2
    own_files | OLD="$old" xargs -0 -r -n 1 -P "$cores" bash -c '
        file=$1
        [ -f "$OLD/$file" ] && ! cmp -s "$OLD/$file" "$file" || exit 0
        from="$(sha256sum <"$OLD/$file" | cut -c1-16)"
        zstd -q -19 --single-thread -f --patch-from="$OLD/$file" "$file" -o "$file.from-$from.zst" 2>/dev/null
        progress "patch $file.from-$from.zst" "$file" "$file.from-$from.zst"' _
done
if [ -n "$compress" ]; then
    # NAME.zst beside every file of at least 4 KiB that it makes at least 10 % smaller.
    echo "sign-update: compressing ($cores at a time)" >&2
    own_files | xargs -0 -r -n 1 -P "$cores" bash -c '
        file=$1
        rm -f "$file.zst"
        size="$(stat -c %s -- "$file")"
        [ "$size" -ge 4096 ] || exit 0
        zstd -q -19 --long --single-thread -f "$file" -o "$file.zst"
        if [ $(($(stat -c %s -- "$file.zst") * 10)) -gt $((size * 9)) ]; then
            rm -f "$file.zst"
        else
            progress "compressed $file.zst" "$file" "$file.zst"
        fi' _
fi
# A NAME.zst of another version of NAME would fail every run that tries it: not signed.
find . -type f -name '*.zst' ! -path './SHA256SUMS*.zst' ! -regex '.*\.from-[0-9a-f]\{16\}\.zst' -print0 |
    while IFS= read -r -d '' packed; do
        file="${packed%.zst}"
        [ -f "$file" ] || continue
        if ! zstd -q -d --long=31 -c -- "$packed" | cmp -s - "$file"; then
            echo "sign-update: $packed is not $file compressed: make it again with --compress, or delete it" >&2
            exit 1
        fi
    done
if [ -n "$maps" ]; then
    command -v zsyncmake >/dev/null || {
        echo "sign-update: --zsync needs zsyncmake (apt install zsync)" >&2
        exit 1
    }
    # A file that shrank below 1 MiB keeps no map of its earlier self.
    find . -type f -size -1024k ! -name '*.zsync' ! -name '*.zst' "${signed_outputs[@]}" \
        -print0 | while IFS= read -r -d '' file; do rm -f "$file.zsync"; done
    # -Z: a compressed file is mapped as the bytes it is, which is what a run fetches.
    find . -type f -size +1023k ! -name '*.zsync' ! -name '*.zst' "${signed_outputs[@]}" \
        -print0 | while IFS= read -r -d '' file; do
        zsyncmake -Z -u "$(basename "$file")" -o "$file.zsync" "$file" 2>/dev/null
    done
fi
# A map of another version of its file would make every run fetch that file whole, and refuse
# it when longer than the map says: such a release is not signed.
find . -type f -name '*.zsync' -print0 | while IFS= read -r -d '' map; do
    file="${map%.zsync}"
    [ -f "$file" ] || continue
    if [ "$(sed -n '/^$/q; s/^Length: //p' "$map")" != "$(stat -c %s "$file")" ]; then
        echo "sign-update: $map is not a map of $file: make it again with --zsync, or delete it" >&2
        exit 1
    fi
done
sums="$(mktemp)"
trap 'rm -f "$sums"' EXIT
echo "# corvane release $(stamp "$released")" >"$sums"
if [ -n "$days" ]; then
    echo "# corvane expires $(stamp $((released + days * 86400)))" >>"$sums"
fi
if [ -n "$rollout" ]; then
    echo "# corvane rollout $rollout" >>"$sums"
fi
if [ -n "$report" ]; then
    echo "# corvane report $report ${report_share:-100}" >>"$sums"
fi
# Each file's size, its name written as sha256sum writes it: a run takes no longer body.
find . -type f "${signed_outputs[@]}" -printf '%P\0' |
    LC_ALL=C sort -z | LC_ALL=C perl -0 -ne '
        chomp; my $name = $_;
        if ($name =~ /[\\\n\r]/) {
            $name =~ s/\\/\\\\/g; $name =~ s/\n/\\n/g; $name =~ s/\r/\\r/g; $name = "\\$name";
        }
        print "# corvane size ", (stat $_)[7], " $name\n";' >>"$sums"
find . -type f "${signed_outputs[@]}" -printf '%P\0' |
    LC_ALL=C sort -z | xargs -0 -r sha256sum -- >>"$sums"
# Every size and hash line must still hold: a file changed while it was being signed would be
# refused by every run.
changed="$(LC_ALL=C perl -ne '
    next unless /^# corvane size (\d+) (.*)$/;
    next if substr($2, 0, 1) eq "\\"; # an escaped name: its hash line checks it
    my @file = stat $2;
    if (!@file || $file[7] != $1) { print $2; exit }' "$sums")"
[ -z "$changed" ] || refuse "$changed changed while it was being signed: sign again"
if ! grep -v '^#' "$sums" | sha256sum -c --quiet --status -; then
    refuse "a file changed while it was being signed: sign again"
fi
# A run takes no longer SHA256SUMS (the list's own limit): a release it would refuse is not signed.
if [ "$(stat -c %s "$sums")" -gt $((64 * 1024 * 1024)) ]; then
    refuse "SHA256SUMS would be $(stat -c %s "$sums") bytes; a run takes at most 64 MiB (67108864 bytes)"
fi
cat "$sums" >SHA256SUMS
# Runs ask for SHA256SUMS.zst first (its signature is the plain file's); one left from an
# earlier signing would cost every run a second fetch.
rm -f SHA256SUMS.zst
if command -v zstd >/dev/null; then
    zstd -q -19 --long -f SHA256SUMS -o SHA256SUMS.zst
    # A run holding an older release asks first for the patch from that release's SHA256SUMS:
    # the lines of the files that did not change cost next to nothing.
    for old in "${olds[@]}"; do
        [ -f "$old/SHA256SUMS" ] || continue
        from="$(sha256sum <"$old/SHA256SUMS" | cut -c1-16)"
        zstd -q -19 --single-thread -f --patch-from="$old/SHA256SUMS" SHA256SUMS -o "SHA256SUMS.from-$from.zst" 2>/dev/null
    done
fi
openssl dgst -sha256 -sign "$key" -out SHA256SUMS.sig SHA256SUMS
echo "sign-update: $(grep -vc '^#' SHA256SUMS) files in $(pwd)/SHA256SUMS, signed in SHA256SUMS.sig"
# What each kept release's users fetch (the files that changed, the list among them), by way: per changed file the cheapest of its patch,
# NAME.zst and NAME (a block map may do better still), and SHA256SUMS by its patch or .zst.
if [ -n "$list" ]; then
    own_files | LC_ALL=C perl -MDigest::SHA -e '
        local $/ = "\0";
        my @files = map { chomp; $_ } <STDIN>;
        my $size = sub { my $s = -s $_[0]; defined $s ? $s : 0 };
        my $sums = -s "SHA256SUMS.zst" || -s "SHA256SUMS";
        printf "\n%-30s %8s %12s %12s %12s %12s %12s\n", "users of", "files", "patch", "compressed", "whole", "SHA256SUMS", "in all";
        for my $old (@ARGV, "") {
            my ($changed, %by) = (0, patch => 0, compressed => 0, whole => 0);
            for my $file (@files) {
                next if $file eq "SHA256SUMS" || $file =~ /\.zsync$/;
                my $held = $old ne "" && -f "$old/$file";
                my $patch;
                if ($held) {
                    my $theirs = Digest::SHA->new(256)->addfile("$old/$file")->hexdigest;
                    next if $theirs eq Digest::SHA->new(256)->addfile($file)->hexdigest;
                    my $from = substr($theirs, 0, 16);
                    $patch = "$file.from-$from.zst" if -f "$file.from-$from.zst";
                }
                $changed++;
                my %cost = (whole => $size->($file));
                $cost{compressed} = $size->("$file.zst") if -f "$file.zst";
                $cost{patch} = $size->($patch) if defined $patch;
                my ($way) = sort { $cost{$a} <=> $cost{$b} } keys %cost;
                $by{$way} += $cost{$way};
            }
            my $list_cost = $sums;
            if ($old ne "" && -f "$old/SHA256SUMS") {
                my $from = substr(Digest::SHA->new(256)->addfile("$old/SHA256SUMS")->hexdigest, 0, 16);
                $list_cost = -s "SHA256SUMS.from-$from.zst" if -f "SHA256SUMS.from-$from.zst";
            }
            my $all = $by{patch} + $by{compressed} + $by{whole} + $list_cost;
            my $who = $old eq "" ? "a first install" : $old;
            $who = "...". substr($who, -27) if length $who > 30;
            printf "%-30s %8d %12d %12d %12d %12d %12d\n", $who, $changed, $by{patch}, $by{compressed}, $by{whole}, $list_cost, $all;
        }
    ' "${olds[@]}" >&2
fi
