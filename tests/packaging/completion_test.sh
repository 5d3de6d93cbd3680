#!/usr/bin/env bash
# q48ctl's bash completion: commands, subcommands, option values, and every option that q48ctl's
# own help lists (so a new option cannot be forgotten here). Usage: completion_test.sh COMPLETION Q48CTL
set -uo pipefail
completion=$1
ctl=$2

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck disable=SC1090
source "$completion" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Completes the last word of LINE (a trailing space starts a new, empty word).
complete_line() {
    local line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _q48ctl q48ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# line | exactly these completions
cases=(
    "q48ctl di|discover"
    "q48ctl pre|presets"
    "q48ctl presets |delete list read save write"
    "q48ctl --device 10.0.0.9 memory |export import"
    "q48ctl firmware |program"
    "q48ctl dsp |read"
    "q48ctl presets list --kind |dfx dsp geq scene"
    "q48ctl presets list --kind s|scene"
    "q48ctl dsp read --dsp |1 2"
    "q48ctl --utype |0 1"
    "q48ctl carray --array |0 1 2 3 4"
    "q48ctl presets save --sl|--slot"
    "q48ctl discover --a|--all"
    "q48ctl --lib /tmp presets delete --ki|--kind"
)
for c in "${cases[@]}"; do
    line=${c%%|*}
    want=${c#*|}
    got=$(complete_line "$line")
    [[ $got == "$want" ]] || fail "'$line' completes to '$got', not '$want'"
done

# Every option q48ctl's help lists, globally and per command, is offered there.
options_of() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
check_offered() {
    local line=$1 help=$2 offered option
    offered=" $(complete_line "$line") "
    for option in $(options_of <<<"$help"); do
        [[ $offered == *" $option "* ]] || fail "'$line' does not offer $option"
    done
}
help=$(timeout 30 "$ctl" --help 2>&1) || fail "q48ctl --help"
check_offered "q48ctl --" "$(sed -n '/^Options:/,/^[A-Z][a-z]*:$/p' <<<"$help")"
for command in "discover" "presets list" "presets save" "presets delete" "presets read" "presets write" \
    "memory export" "memory import" "firmware program" "dsp read" "carray"; do
    # shellcheck disable=SC2086
    own=$(timeout 30 "$ctl" $command --help 2>&1) || fail "q48ctl $command --help"
    check_offered "q48ctl $command --" "$own"
done

((failures == 0)) && echo PASS
exit $((failures > 0))
