# bash completion for q48ctl: commands, their subcommands and options, and files where one is taken.

_q48ctl()
{
    local cur prev words cword
    _init_completion || return

    local global="--device --serial --all --search-window --jobs --utype --lib --timeout --reboot-timeout
        --reboot-delay --json --yes -v --verbose -q --quiet --search-address --search-port --udp-port --tcp-port
        --serial-ports --help --version"

    # Values: folders, files, ports, or the fixed choices of an option.
    case $prev in
        --lib)
            _filedir -d
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        --serial)
            COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
            return
            ;;
        --kind)
            COMPREPLY=($(compgen -W "scene dsp dfx geq" -- "$cur"))
            return
            ;;
        --utype)
            COMPREPLY=($(compgen -W "0 1" -- "$cur"))
            return
            ;;
        --dsp)
            COMPREPLY=($(compgen -W "1 2" -- "$cur"))
            return
            ;;
        --array)
            COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur"))
            return
            ;;
        --device | --timeout | --reboot-timeout | --reboot-delay | --search-address | --search-port | \
            --search-window | --jobs | --udp-port | --tcp-port | --serial-ports | --slot | --channel | --name)
            return
            ;;
    esac

    # The command and subcommand are the first two words that are neither options nor their values.
    local command="" sub="" i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
            --device | --serial | --utype | --lib | --timeout | --reboot-timeout | --reboot-delay | \
                --search-window | --jobs | --search-address | --search-port | --udp-port | --tcp-port | --serial-ports | --kind | \
                --slot | --channel | --name | -o | --output | --dsp | --array)
                ((i++))
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=$word
                elif [[ -z $sub ]]; then
                    sub=$word
                fi
                ;;
        esac
    done

    local own="" takesFile=""
    case "$command $sub" in
        "discover "*) own="" ;;
        "presets list") own="--kind" ;;
        "presets save") own="--kind --slot --channel --name" ;;
        "presets delete") own="--kind --slot" ;;
        "presets read") own="--kind --slot --output" ;;
        "presets write") own="--kind --channel" takesFile=1 ;;
        "memory export") own="--output" ;;
        "memory import") takesFile=1 ;;
        "dsp read") own="--dsp --output" ;;
        "carray "*) own="--array --output" takesFile=1 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$own $global" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "discover presets memory firmware dsp carray help" -- "$cur"))
    elif [[ $command == help && -z $sub ]]; then
        COMPREPLY=($(compgen -W "discover presets memory firmware dsp carray" -- "$cur"))
    elif [[ -z $sub ]]; then
        case $command in
            presets) COMPREPLY=($(compgen -W "list save delete read write" -- "$cur")) ;;
            memory) COMPREPLY=($(compgen -W "export import" -- "$cur")) ;;
            firmware) COMPREPLY=($(compgen -W "program" -- "$cur")) ;;
            dsp) COMPREPLY=($(compgen -W "read" -- "$cur")) ;;
            carray) _filedir ;;
        esac
    elif [[ -n $takesFile ]]; then
        _filedir
    fi
} && complete -F _q48ctl q48ctl
