# bash completion for varnock                                  -*- shell-script -*-

# The uids of a store of the user's profile, as "#UID" identifiers.
_varnock_uids()
{
    local store=$1
    varnock profile list "$store" 2>/dev/null | while IFS=$'\t' read -r uid _; do
        printf '#%s\n' "$uid"
    done
}

_varnock()
{
    local cur prev words cword
    _init_completion || return

    local commands="sign verify stamp encrypt decrypt request install profile classes describe
        call help --version"
    local stores="MY CA ROOT TrustedPeople ADDRESSBOOK"

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    local command=${words[1]}
    case $prev in
        --cert)
            COMPREPLY=($(compgen -W "$(_varnock_uids MY)" -- "$cur"))
            return
            ;;
        --to)
            if [[ $cur == @* ]]; then
                COMPREPLY=($(compgen -f -P @ -- "${cur#@}"))
            else
                COMPREPLY=($(compgen -W "$(_varnock_uids MY; _varnock_uids TrustedPeople;
                    _varnock_uids ADDRESSBOOK)" -- "$cur"))
            fi
            return
            ;;
        --tsa | --bits)
            return
            ;;
        --pfx | --password-file | -o)
            _filedir
            return
            ;;
    esac

    local options=""
    case $command in
        sign) options="--cert --pfx --password-file --tsa --no-validate -o" ;;
        verify) options="--no-revocation --root-check --json" ;;
        stamp) options="--tsa -o" ;;
        encrypt) options="--to -o" ;;
        decrypt) options="-o" ;;
        request) options="--bits" ;;
        install) ;;
        profile)
            if ((cword == 2)); then
                COMPREPLY=($(compgen -W "import import-pfx import-crl list export remove keys reg" \
                    -- "$cur"))
                return
            fi
            case ${words[2]} in
                reg)
                    if ((cword == 3)); then
                        COMPREPLY=($(compgen -W "get set delete" -- "$cur"))
                    elif ((cword == 4)); then
                        COMPREPLY=($(compgen -W "HKCU HKLM" -- "$cur"))
                    fi
                    return
                    ;;
                import-pfx) options="--machine --trust-root --password-file" ;;
                keys) options="--machine" ;;
                import | list | export | remove)
                    options="--machine"
                    [[ ${words[2]} == remove ]] && options="--machine --with-key"
                    if [[ $cur != -* && ($prev == "${words[2]}" || $prev == --machine ||
                        $prev == --with-key) ]]; then
                        COMPREPLY=($(compgen -W "$stores" -- "$cur"))
                        return
                    fi
                    if [[ ${words[2]} == export || ${words[2]} == remove ]] &&
                        [[ $cur != -* && " $stores " == *" $prev "* ]]; then
                        COMPREPLY=($(compgen -W "$(_varnock_uids "$prev" | sed 's/^#//')" \
                            -- "$cur"))
                        return
                    fi
                    ;;
                import-crl) options="--machine" ;;
            esac
            ;;
        describe | call)
            if ((cword == 2)); then
                COMPREPLY=($(compgen -W "$(varnock classes 2>/dev/null | cut -d= -f1)" \
                    -- "$cur"))
            fi
            return
            ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _varnock varnock

# ex: filetype=sh
