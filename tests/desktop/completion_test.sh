#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pictorva-cli's completion against its own --help: every command, option and
# picture kind the usage text names is offered by bash and fish in the right
# command (asked the way the shells ask), and named in the zsh file. A shell
# that is not installed is left out.
#   completion_test.sh PICTORVA_CLI COMPLETION_DIR
set -uo pipefail
cli=$1 dir=$2
help=$(LC_ALL=en_US.UTF-8 "$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
status=0
fail() { echo "FAIL: $*"; status=1; }

options_in() { grep -oE -- '(^|[^a-zA-Z0-9])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u; }
# The commands: two-space lines of the Commands section; each one's options
# are those of its lines up to the next command.
commands=$(sed -n '/^Commands:/,/^Options:/p' <<<"$help" | grep -oE '^  [a-z]+' | tr -d ' ')
command_options() {
  sed -n '/^Commands:/,/^Options:/p' <<<"$help" |
    awk -v c="$1" '/^  [a-z]/ { on = ($1 == c) } on' | options_in
}
all_options=$(options_in <<<"$help")
kinds=$(grep -oE 'comma separated: [a-z,]+' <<<"$help" | sed 's/.*: //' | tr ',' '\n' | grep . | sort)
[ -n "$commands" ] && [ -n "$kinds" ] || { echo "FAIL: cannot read commands and kinds from --help"; exit 1; }

# bash: the completion function called as bash calls it, with the words
# split at "=" as COMP_WORDBREAKS splits them.
bash_offers() {
  bash -c '
    source "$1"; shift
    COMP_WORDS=(pictorva-cli)
    for w in "$@"; do
      while [[ $w == *=* ]]; do COMP_WORDS+=("${w%%=*}" "="); w=${w#*=}; done
      COMP_WORDS+=("$w")
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _pictorva_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$dir/pictorva-cli.bash" "$@"
}
# fish: its own completion query.
fish_offers() {
  fish -c 'source $argv[1]; complete -C"$argv[2]"' "$dir/pictorva-cli.fish" "pictorva-cli $*" | cut -f1
}

check_shell() {
  local shell=$1 offers=$2 cmd option all_offered=
  command -v "$shell" >/dev/null || { echo "skip: $shell not installed"; return; }
  local got
  got=$($offers "")
  for cmd in $commands; do
    grep -qx "$cmd" <<<"$got" || fail "$shell: command $cmd not offered"
  done
  all_offered=$($offers -)$'\n'
  for cmd in $commands; do
    got=$($offers "$cmd" -)
    all_offered+=$got$'\n'
    for option in $(command_options "$cmd"); do
      grep -qx -- "$option" <<<"$got" || fail "$shell: $cmd $option not offered"
    done
  done
  for option in $all_options; do
    grep -qx -- "$option" <<<"$all_offered" || fail "$shell: $option offered nowhere"
  done
  # The last item of a kinds list; one kind is typed.
  got=$($offers pages --kinds=jpg,)
  for kind in $kinds; do
    grep -qE -- "(^|[=,])jpg,$kind\$" <<<"$got" || fail "$shell: kind $kind not offered after jpg,"
  done
}

bash -n "$dir/pictorva-cli.bash" || fail "bash: syntax"
check_shell bash bash_offers
if command -v fish >/dev/null; then
  fish --no-execute "$dir/pictorva-cli.fish" || fail "fish: syntax"
fi
check_shell fish fish_offers

if command -v zsh >/dev/null; then
  zsh -n "$dir/_pictorva-cli" || fail "zsh: syntax"
  for option in $all_options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$dir/_pictorva-cli" || fail "zsh: $option not named"
  done
  for kind in $kinds; do
    grep -qE "_values .* $kind( |\$)" "$dir/_pictorva-cli" || fail "zsh: kind $kind not named"
  done
else
  echo "skip: zsh not installed"
fi
[ $status -eq 0 ] && echo "completion ok"
exit $status
