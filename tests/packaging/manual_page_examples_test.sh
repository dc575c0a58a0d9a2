#!/usr/bin/env bash
# Every example of the manual page, run as the page writes it against the
# built program, prints exactly the output that the page shows, and the page
# displays that command and output as the test reads them.
#
# In the page source an example is marked by the comment lines
#   .\" example: command    followed by one line "$ COMMAND",
#   .\" example: output     followed by the exact lines of standard output,
#   .\" example: end
# using no roff escapes but \e, \-, \(aq and \&.
#
# Usage: manual_page_examples_test.sh MANUAL_PAGE PROGRAM_DIR
set -euo pipefail
page=$(realpath "$1") program_dir=$(realpath "$2")

[[ -x $program_dir/dicionario ]] || { echo "FAIL: no program $program_dir/dicionario"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count=0 part=
while IFS= read -r line; do
    case $line in
        '.\" example: command') count=$((count + 1)) part=command
            : >"$work/$count.command.roff"
            : >"$work/$count.expected.roff" ;;
        '.\" example: output') part=expected ;;
        '.\" example: end') part= ;;
        *) [[ -z $part ]] || printf '%s\n' "$line" >>"$work/$count.$part.roff" ;;
    esac
done <"$page"
((count > 0)) || { echo "FAIL: no marked example in $page"; exit 1; }

# The text that a block of example lines stands for.
decode() {
    perl -ne '
        die "control line inside an example: $_" if /^[.\x27]/;
        s/\\(\(aq|-|&|e|.)/$1 eq "(aq" ? "\x27" : $1 eq "-" ? "-" : $1 eq "&" ? "" :
                          $1 eq "e" ? "\\" : die "unexpected escape \\$1 in: $_"/ge;
        print;' "$1"
}

# The page as man shows it, plain ASCII, wide enough that nothing wraps.
rendered=$work/page.txt
if command -v groff >/dev/null; then
    LC_ALL=C groff -man -Tascii -rLL=250n -P-c -P-b -P-u -P-o "$page" >"$rendered"
else
    echo "note: groff is not installed; the displayed page is not checked"
    rendered=
fi

failed=0
for ((n = 1; n <= count; n++)); do
    decode "$work/$n.command.roff" >"$work/$n.command"
    decode "$work/$n.expected.roff" >"$work/$n.expected"
    if [[ $(wc -l <"$work/$n.command") != 1 || $(head -c 2 "$work/$n.command") != '$ ' ]]; then
        echo "FAIL: example $n: the command must be one line beginning with \"\$ \""
        failed=1
        continue
    fi
    command=$(cut -c 3- "$work/$n.command")

    status=0
    (cd "$work" && PATH="$program_dir:$PATH" timeout 60 bash -c "$command") \
        >"$work/$n.actual" 2>"$work/$n.stderr" || status=$?
    if [[ $status != 0 ]]; then
        echo "FAIL: example $n: \`$command\` ended with status $status"
        cat "$work/$n.stderr"
        failed=1
    elif ! cmp -s "$work/$n.expected" "$work/$n.actual"; then
        echo "FAIL: example $n: \`$command\` printed something else (diff page actual):"
        diff "$work/$n.expected" "$work/$n.actual" | cat -A
        failed=1
    else
        echo "example $n: \`$command\` prints exactly the output on the page ($(wc -l <"$work/$n.expected") lines)"
    fi

    # On the displayed page, the command line is followed by the output lines
    # at its indent (trailing blanks do not show).
    if [[ -n $rendered ]]; then
        if ! perl -e '
            my ($rendered, $command, $expected) = @ARGV;
            sub lines { open my $f, "<", $_[0] or die; my @l = <$f>; chomp @l; s/\s+$// for @l; @l }
            my @page = lines($rendered);
            my ($shown) = lines($command);
            my @want = lines($expected);
            for my $i (0 .. $#page) {
                next unless $page[$i] =~ /^( *)\Q$shown\E$/;
                my $indent = length $1;
                my $ok = 1;
                for my $j (0 .. $#want) {
                    my $got = $page[$i + 1 + $j] // "";
                    my $at = length($got) > $indent ? substr($got, $indent) : "";
                    $ok = 0 unless $got eq "" ? $want[$j] eq "" :
                        (substr($got, 0, $indent) =~ /^ *$/ && $at eq $want[$j]);
                }
                exit 0 if $ok;
            }
            exit 1;' "$rendered" "$work/$n.command" "$work/$n.expected"; then
            echo "FAIL: example $n: the formatted page does not show this command and output"
            failed=1
        fi
    fi
done
exit $failed
