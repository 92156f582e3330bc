# SPDX-License-Identifier: MIT
# bash completion for pictorva-cli.
#
# The tables below are the whole command line: a new option is one more word
# in its command's list (and in the zsh and fish files beside this one).
_pictorva_cli_commands='site pages search'
_pictorva_cli_common='-q --quiet --json -v --verbose -h --help'
_pictorva_cli_global="$_pictorva_cli_common -V --version"
# The network options go with every command.
_pictorva_cli_network='--user-agent --no-referer --cookies --header --proxy --proxy-from-env --retries -j --jobs --wait --streams'
_pictorva_cli_network+=' --retry-connrefused --timeout --limit-rate --ca-certificate -k --no-check-certificate'
_pictorva_cli_network+=' --log'
# Credentials for the start site's host.
_pictorva_cli_credentials='--user --password --ask-password'
_pictorva_cli_options_site='--kinds --size --out --resume --restart --ignore-robots --no-css'
_pictorva_cli_options_site+=' -l --depth --max-pages --no-parent --accept-regex --reject-regex --exclude-directories --dry-run'
_pictorva_cli_options_site+=" $_pictorva_cli_credentials"
_pictorva_cli_options_pages='--kinds --size --out --urls --file --pattern --range --referer --no-css'
_pictorva_cli_options_pages+=" $_pictorva_cli_credentials"
_pictorva_cli_options_search='--depth --out'
# Options that take a value.
_pictorva_cli_valued='--kinds --size --out --file --pattern --range --depth'
_pictorva_cli_valued+=' --user-agent --referer --cookies --header --proxy --retries -j --jobs --wait --streams'
_pictorva_cli_valued+=' --timeout --limit-rate --ca-certificate'
_pictorva_cli_valued+=' -l --max-pages --accept-regex --reject-regex --exclude-directories'
_pictorva_cli_valued+=' --user --password --log'
_pictorva_cli_kinds='jpg gif png ico webp avif svg all'

_pictorva_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i word command='' option=''

    # The option whose value is being typed: "--out DIR" or "--out=DIR"
    # (bash splits the latter at "=").
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=''
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif ((COMP_CWORD >= 1)) && [[ " $_pictorva_cli_valued " == *" ${COMP_WORDS[COMP_CWORD - 1]} "* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ " $_pictorva_cli_commands " == *" $word "* ]]; then
            command=$word
            break
        fi
    done

    COMPREPLY=()
    case $option in
        --kinds)
            # A comma-separated list: complete its last item.
            local done=${cur%"${cur##*,}"}
            local kind
            for kind in $(compgen -W "$_pictorva_cli_kinds" -- "${cur##*,}"); do
                COMPREPLY+=("$done$kind")
            done
            compopt -o nospace 2>/dev/null
            return
            ;;
        --out)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --file | --cookies | --log)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --*)
            # A number, a range, a pattern, an address or a header line:
            # nothing to offer.
            [[ " $_pictorva_cli_valued " == *" $option "* ]] && return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$_pictorva_cli_global" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$_pictorva_cli_commands" -- "$cur")
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        local own=_pictorva_cli_options_$command
        mapfile -t COMPREPLY < <(compgen -W "${!own} $_pictorva_cli_network $_pictorva_cli_common" -- "$cur")
    fi
}

complete -F _pictorva_cli pictorva-cli
