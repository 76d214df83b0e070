#!/usr/bin/env bash
# The manual pages render without a warning and name every option that
# --help names; the bash completion offers every option, the layouts of --help and
# every code page that --help lists, and --sheet after SOURCE OUTPUT; the
# tool's reference page (docs/xlsexport.md) lists exactly the options of
# --help, and it, the manual page and --help give the same exit statuses.
#   check_manuals.sh SOURCE_DIR XLSEXPORT [XLSDEMO_PAGE=ON|OFF]
set -euo pipefail
# Under pipefail a "producer | grep -q" fails when grep leaves early and the
# producer meets a closed pipe (SIGPIPE): what grep reads comes from a
# here-string instead.
src=$1 tool=$2 gui=${3:-ON}
fail() { echo "FAIL: $*"; exit 1; }
pages=("$src/packaging/man/xlsexport.1")
[ "$gui" = ON ] && pages+=("$src/packaging/man/XLSDemo.1")
for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

help=$("$tool" --help)
# The options of --help: the words that start an option's line.
mapfile -t options < <(grep -oE '^ +(-[a-z], )?--?[a-z][a-z-]*' <<<"$help" | tr ',' '\n' | tr -d ' ' | sort -u)
[ ${#options[@]} -ge 10 ] || fail "too few options found in --help: ${options[*]}"
shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$src/packaging/man/xlsexport.1" 2>/dev/null | col -b)
for o in "${options[@]}"; do
  grep -qF -- "$o" <<<"$shown" || fail "xlsexport(1) does not name $o"
done

# The completion, as bash runs it.
complete_words() {  # WORD... : what the completion offers for the last one
  bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _xlsexport; printf "%s\n" "${COMPREPLY[@]}"' \
    "$src/packaging/completion/xlsexport" xlsexport "$@" | sort -u
}
offered=$(complete_words -)
for o in "${options[@]}"; do
  grep -qx -- "$o" <<<"$offered" || fail "the completion does not offer $o"
done
layouts_in_help=$(grep -oE '^  --layout [a-z]+' <<<"$help" | cut -d' ' -f4 | sort | tr '\n' ' ')
[ "$layouts_in_help" = "classic portable workbook xlsx " ] || fail "--help's layouts: $layouts_in_help"
[ "$(complete_words --layout '' | tr '\n' ' ')" = "$layouts_in_help" ] || fail "the completion's layouts"
# After SOURCE OUTPUT, a word that starts with - can only be --sheet.
[ "$(complete_words shop.db out.xls --sh)" = "--sheet" ] || fail "the completion after SOURCE OUTPUT: $(complete_words shop.db out.xls --sh)"
pages_in_help=$(grep -oE '\b[0-9]{3,4} [A-Z][a-z]+' <<<"$help" | cut -d' ' -f1 | sort -u | tr '\n' ' ')
[ "$(complete_words --codepage '' | tr '\n' ' ')" = "$pages_in_help" ] \
  || fail "the completion's code pages: $(complete_words --codepage '' | tr '\n' ' '), --help: $pages_in_help"

# The reference page: the first column of its table of options, both ways.
reference="$src/docs/xlsexport.md"
section() {  # FILE HEADING: the lines of that '## ' section
  awk -v h="## $2" '$0 == h { on = 1; next } on && /^## / { exit } on' "$1"
}
mapfile -t documented < <(section "$reference" Options | grep -E '^\| `' | cut -d'|' -f2 \
  | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[ ${#documented[@]} -ge 10 ] || fail "too few options found in the Options table of $reference: ${documented[*]}"
for o in "${options[@]}"; do
  grep -qx -- "$o" <<<"$(printf '%s\n' "${documented[@]}")" || fail "docs/xlsexport.md does not list $o"
done
for o in "${documented[@]}"; do
  grep -qx -- "$o" <<<"$(printf '%s\n' "${options[@]}")" || fail "docs/xlsexport.md lists $o, which --help does not"
done

# The exit statuses, as --help, the manual page and the reference page give them.
in_help=$(sed -n '/^Exit status:/,/^$/p' <<<"$help" | grep -oE '\b[0-9]+\b' | sort -nu | tr '\n' ' ')
in_page=$(awk '/^\.SH/ { on = ($0 == ".SH EXIT STATUS") } on && after_tp { print } { after_tp = on && /^\.TP/ }' \
  "$src/packaging/man/xlsexport.1" | grep -oE '\b[0-9]+\b' | sort -nu | tr '\n' ' ')
in_reference=$(section "$reference" 'Exit status' | grep -E '^\| *[0-9]' | cut -d'|' -f2 \
  | grep -oE '[0-9]+' | sort -nu | tr '\n' ' ')
[ "$(wc -w <<<"$in_help")" -ge 3 ] || fail "too few exit statuses found in --help: $in_help"
[ "$in_page" = "$in_help" ] || fail "xlsexport(1) gives the exit statuses $in_page, --help $in_help"
[ "$in_reference" = "$in_help" ] || fail "docs/xlsexport.md gives the exit statuses $in_reference, --help $in_help"
echo "ok: ${#pages[@]} pages, ${#options[@]} options, exit statuses $in_help"
