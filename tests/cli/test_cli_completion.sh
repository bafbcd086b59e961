#!/usr/bin/env bash
# kx-enc8's bash completion as bash runs it (COMP_WORDS, COMP_CWORD, the completion function),
# and against the tool's own help: every command and option the help lists is completed, and an
# option whose value is one of a fixed few (1|2|4) offers exactly those.
#   test_cli_completion.sh COMPLETION_FILE KX_ENC8
set -u
completion=$1 tool=$2
failed=0
# shellcheck source=/dev/null
source "$completion"

[[ $(complete -p kx-enc8) == *"-F _kx_enc8 kx-enc8" ]] || { echo "FAIL: no completion registered for kx-enc8"; failed=1; }

# What a Tab offers for the words given, the cursor at the end of the last one: sorted, on one line.
offered()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _kx_enc8
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

expect()
{
    local want=$1 got
    shift
    got=$(offered "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*<Tab>' offers '$got', not '$want'"
        failed=1
    fi
}

channels="0 1 2 3 4 5 6 7"
expect "read reset" kx-enc8 re
expect "csv json table" kx-enc8 read --format ""
expect "1 2 4" kx-enc8 init -m ""
expect "1 2 4" kx-enc8 mode 3 --multiplier ""
expect "$channels" kx-enc8 reset ""
expect "$channels" kx-enc8 reset 1 ""                      # reset takes several channels
expect "0,0 0,1 0,2 0,3 0,4 0,5 0,6 0,7" kx-enc8 read -c 0,
expect "2-4" kx-enc8 flags 2-4
expect "$channels" kx-enc8 preset --base 280 ""              # the value of --base is no channel
expect "" kx-enc8 preset 3 ""                                # a preset value: nothing to guess
expect "$channels reset" kx-enc8 sim ""
expect "2A0" kx-enc8 read --base 2A
expect "300 320 340 360 380 3A0 3C0 3E0" kx-enc8 read -b 3
expect "" kx-enc8 read --interval ""
expect "home load off" kx-enc8 index 3 ""                   # after the channels, what the index does
expect "negative positive" kx-enc8 index 3 home --polarity ""
expect "json text" kx-enc8 check --format ""
expect "$channels" kx-enc8 check ""
expect "--init --interval" kx-enc8 read --in
expect "" kx-enc8 frobnicate --
expect "read reset" kx-enc8 --service = /run/s re            # after the tool's own option
expect "$channels" kx-enc8 --service = /run/s reset 1 ""
expect "--init --interval" kx-enc8 --service read --in
# What is typed is offered back only where it is a channel list: compgen expands its words.
marker=$(mktemp -u)
expect "" kx-enc8 read -c "\$(touch $marker),"
[[ ! -e $marker ]] || { echo "FAIL: completing ran what was typed"; failed=1; rm -f "$marker"; }

# Every command of the help, and every long option each one's help lists, is offered; a value
# written as a choice (A|B|C) offers its choices.
commands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NF && !/:$/ {print $1}')
[[ -n $commands ]] || { echo "FAIL: no commands in kx-enc8 --help"; failed=1; }
for command in $commands; do
    expect "$command" kx-enc8 "$command"
    all=" $(offered kx-enc8 "$command" -) "
    while read -r option choices; do
        [[ $all == *" $option "* ]] || { echo "FAIL: kx-enc8 $command $option is not completed"; failed=1; }
        if [[ $choices == *"|"* ]]; then
            want=$(tr '|' '\n' <<<"${choices%%=*}" | sort | paste -sd ' ' -)
            expect "$want" kx-enc8 "$command" "$option" ""
        fi
    done < <("$tool" "$command" --help | grep -oE -- '--[a-z-]+( [^ ]+)?' | awk '{print $1, ($2 ~ /^[^-]/ ? $2 : "")}' | sort -u)
done

exit $failed
