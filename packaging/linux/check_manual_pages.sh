#!/usr/bin/env bash
# Test script: each manual page is compressed as Debian wants (gzip, best compression, no file
# name or time stamp in the header), renders with `man -l` without a warning, has the sections
# a reader looks for and a whatis line lexgrog finds; every command the zozu-replay page
# describes is one zozu-replay runs; and docs/replay.md gives each exit code the meaning the
# page's EXIT STATUS gives it, word for word.
# Usage: check_manual_pages.sh ZOZU_REPLAY REPLAY_MD WORK_DIR PAGE.6.gz...
set -euo pipefail
replay=$1 doc=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for page in "$@"; do
  name=$(basename "$page" .6.gz)
  echo "== $name"
  # gzip header: 1f 8b, method 08, flags (bit 3: a file name follows), 4 bytes of time stamp,
  # extra flags (2: best compression).
  read -r magic method flags mtime xfl < <(od -An -tx1 -N9 "$page" |
    awk '{print $1$2, $3, $4, $5$6$7$8, $9}')
  [ "$magic" = 1f8b ] && [ "$method" = 08 ] || fail "$page is not gzip data"
  [ $((0x$flags & 0x08)) -eq 0 ] || fail "$page keeps a file name in its gzip header (use gzip -n)"
  [ "$mtime" = 00000000 ] || fail "$page keeps a time stamp in its gzip header (use gzip -n)"
  [ "$xfl" = 02 ] || fail "$page is not compressed with gzip -9"

  # What lintian runs: man's warnings (groff's included) go to stderr.
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" \
      >"$work/$name.txt" 2>"$work/$name.err"; then
    fail "man -l $page failed"
  fi
  if [ -s "$work/$name.err" ]; then
    fail "man warns about $page:"; cat "$work/$name.err"
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES "SEE ALSO"; do
    grep -q "^$section\$" "$work/$name.txt" || fail "$page has no $section section"
  done
  whatis=$(lexgrog "$page") || fail "lexgrog finds no whatis line in $page"
  echo "$whatis"
  [[ "$whatis" == *": \"$name - "* ]] || fail "the whatis line of $page does not start '$name - '"
done

# The replay page's COMMANDS: each entry's first word is a command, its italic words are
# arguments. Run each with a sample argument; a documented command the driver refuses fails.
replay_page=""
for page in "$@"; do [ "$(basename "$page")" = zozu-replay.6.gz ] && replay_page=$page; done
if [ -n "$replay_page" ]; then
  gzip -dc "$replay_page" | awk '/^\.SH /{in_commands = ($2 == "COMMANDS")} in_commands && prev == ".TP" {print} {prev = $0}' \
    >"$work/commands"
  [ -s "$work/commands" ] || fail "no COMMANDS entries found in $replay_page"
  declare -A sample=([text]=6 [code]=54 [count]=2 [file]="$work/shot.bmp")
  while read -r macro command rest; do
    line=$command
    for arg in $(sed -n 's/.*\\fI\([a-z]*\)\\fR.*/\1/p; s/^.*" \([a-z]*\)"$/\1/p' <<<"$rest"); do
      line+=" ${sample[$arg]:-?}"
    done
    echo "zozu-replay: $line"
    if ! printf '%s\n' "$line" | "$replay" >"$work/replay.out" 2>&1; then
      fail "the documented command '$line' is refused:"; cat "$work/replay.out"
    fi
  done <"$work/commands"

  # The page's EXIT STATUS as "CODE meaning" lines: each ".TP" / ".B CODE" entry and the text
  # lines up to the next macro, joined, with roff's escaped hyphens (\-) undone.
  gzip -dc "$replay_page" | awk '
    /^\.SH / { in_exit = ($0 == ".SH EXIT STATUS"); if (code != "") print code, text; code = "" }
    !in_exit { next }
    /^\.B [0-9]+$/ && prev == ".TP" { code = $2; text = ""; prev = $0; next }
    /^\./ { if (code != "") print code, text; code = ""; prev = $0; next }
    code != "" { text = text (text == "" ? "" : " ") $0 }
    { prev = $0 }
    END { if (code != "") print code, text }' | sed 's/\\-/-/g' >"$work/exit-page"
  # docs/replay.md's table under "## Exit status": "| CODE | meaning |" rows.
  if [ ! -f "$doc" ]; then
    fail "$doc is missing: it gives the exit codes of zozu-replay"
  else
    sed -n '/^## Exit status/,/^## /s/^| \([0-9][0-9]*\) | \(.*\) |$/\1 \2/p' "$doc" \
      >"$work/exit-doc"
    [ -s "$work/exit-page" ] || fail "no EXIT STATUS entries found in $replay_page"
    if ! diff -u "$work/exit-page" "$work/exit-doc" >"$work/exit.diff"; then
      fail "docs/replay.md gives the exit codes other meanings than zozu-replay(6) (- page, + doc):"
      cat "$work/exit.diff"
    else
      echo "docs/replay.md: exit codes $(cut -d' ' -f1 "$work/exit-page" | tr '\n' ' ')as in the page"
    fi
  fi
fi
exit $failed
