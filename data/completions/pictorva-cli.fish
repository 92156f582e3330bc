# SPDX-License-Identifier: MIT
# fish completion for pictorva-cli.
#
# One line per option: a new option is one more line with its command (and
# one more word in the bash and zsh files beside this one).

set -l commands site pages search
set -l kinds jpg gif png ico webp avif svg all

complete -c pictorva-cli -f
complete -c pictorva-cli -n "not __fish_seen_subcommand_from $commands" -a site -d 'Walk a whole site and save its pictures'
complete -c pictorva-cli -n "not __fish_seen_subcommand_from $commands" -a pages -d 'Save the pictures of the given pages'
complete -c pictorva-cli -n "not __fish_seen_subcommand_from $commands" -a search -d 'Save the pictures of an image search'

complete -c pictorva-cli -s q -l quiet -d 'Print only errors on standard error'
complete -c pictorva-cli -l json -d 'Rows as JSON Lines'
complete -c pictorva-cli -s v -l verbose -d 'Each request, answer, redirect and retry on standard error'
complete -c pictorva-cli -s h -l help -d 'Print the usage text'
complete -c pictorva-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'

# site and pages
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l kinds -x -a "(__fish_append , $kinds)" -d 'Picture kinds, comma separated'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l size -x -d 'Save only pictures of MIN-MAX kilobytes'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages search' -l out -x -a '(__fish_complete_directories)' -d 'Save folder instead of the default one'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l no-css -d 'Leave out the pictures of style sheets'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l user -x -d "User name for the start site's host"
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l password -x -d 'The password of --user'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site pages' -l ask-password -d 'Read the password from the terminal, without echo'
# every command
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l user-agent -x -d 'Send S as the User-Agent of every request'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l no-referer -d 'Send no Referer with the pictures'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l cookies -r -F -d 'Cookies from a Netscape cookies.txt'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l header -x -d "An extra request header, 'Name: value'"
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l proxy -x -d 'An http, https or socks5 proxy'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l proxy-from-env -d 'Use the http_proxy/https_proxy/no_proxy variables'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l retries -x -d 'Tries again after a failed request'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -s j -l jobs -x -d 'Pictures under way at once'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l wait -x -d 'Seconds between two requests to one host'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l streams -x -d 'Transfers per HTTP/2 connection'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l retry-connrefused -d 'Try a refused connection again too'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l timeout -x -d 'Connect and idle limit in seconds'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l limit-rate -x -d 'Bytes a second of the whole run (200k, 1m)'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l ca-certificate -r -F -d 'CA certificates to check servers against'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -s k -l no-check-certificate -d 'Check no server certificate'
complete -c pictorva-cli -n "__fish_seen_subcommand_from $commands" -l log -r -F -d 'The lines of --verbose into a file'
# site
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l ignore-robots -d "Walk what the site's robots.txt disallows too"
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l resume -d "Continue the site's earlier walk"
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l restart -d "Forget the site's earlier walk and start over"
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -s l -l depth -x -d 'Follow links N deep at most (N or inf)'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l max-pages -x -d 'Analyse N pages at most'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l no-parent -d 'Read only pages under the folder of a start address'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l accept-regex -x -d 'Only pages and pictures whose address matches'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l reject-regex -x -d 'Leave out pages and pictures whose address matches'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l exclude-directories -x -d 'Leave out these comma-separated folders'
complete -c pictorva-cli -n '__fish_seen_subcommand_from site' -l dry-run -d 'List the pictures a walk would fetch, saving nothing'
# pages
complete -c pictorva-cli -n '__fish_seen_subcommand_from pages' -l urls -d 'Print the picture addresses, fetching no picture'
complete -c pictorva-cli -n '__fish_seen_subcommand_from pages' -l file -r -F -d 'Read page addresses from a file'
complete -c pictorva-cli -n '__fish_seen_subcommand_from pages' -l pattern -x -d 'Generate page addresses from a pattern'
complete -c pictorva-cli -n '__fish_seen_subcommand_from pages' -l range -x -d 'The numbers the pattern takes, FIRST-LAST'
complete -c pictorva-cli -n '__fish_seen_subcommand_from pages' -l referer -x -d 'The Referer of the page reads'
# search
complete -c pictorva-cli -n '__fish_seen_subcommand_from search' -l depth -x -d 'Read N+1 result pages'
