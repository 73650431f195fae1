#!/usr/bin/env bash
# Every text that goes through a Latin-1 path (QLatin1String, QLatin1Char,
# QLatin1StringView, QString::fromLatin1, the _L1 literal) must be plain
# ASCII: the sources are UTF-8, and an umlaut there comes out as two wrong
# characters ("kÃ¶nnen"). Adjacent literals that continue such a text on the
# next lines count too. Prints each offending place; fails when there is one.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
perl -CSD -Mutf8 -0777 -ne '
    my $text = $_;
    while ($text =~ /(QLatin1(?:String|Char|StringView)\s*\(|fromLatin1\s*\()((?:\s*(?:u8)?"(?:[^"\\\n]|\\.)*"|\s*'"'"'(?:[^'"'"'\\\n]|\\.)+'"'"')+)/g) {
        my ($call, $literals, $at) = ($1, $2, $-[0]);
        next unless $literals =~ /[^\x00-\x7F]/;
        my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
        print "$ARGV:$line: $call ... $literals\n";
        $main::bad = 1;
    }
    while ($text =~ /"((?:[^"\\\n]|\\.)*)"_L1/g) {
        next unless $1 =~ /[^\x00-\x7F]/;
        my $line = 1 + (substr($text, 0, $-[0]) =~ tr/\n//);
        print "$ARGV:$line: \"$1\"_L1\n";
        $main::bad = 1;
    }
    END { exit($main::bad ? 1 : 0) }
' "${files[@]}"
