# Sourced by the packaging test scripts: the shell functions they share.

# copy_tree SOURCE_DIR DEST: copies the files git tracks or would track in SOURCE_DIR (a git
# work tree) into DEST, as a fresh clone holds them with the edits not yet committed; a file git
# lists but the tree no longer has is left out.
copy_tree() {
  (cd "$1" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$2"
}

# doc_block FILE HEADING [--without-sudo]: prints the lines of the first ```sh block under the
# "## HEADING" of the Markdown FILE, one a line, without their comments or blank lines; with
# --without-sudo, a leading "sudo " is taken off too.
doc_block() {
  local strip_sudo=0
  [ "${3:-}" = --without-sudo ] && strip_sudo=1
  awk -v heading="## $2" -v strip_sudo=$strip_sudo '/^## /{in_section = ($0 == heading)}
    in_section && /^```sh$/ {in_block = 1; next}
    in_block && /^```$/ {exit}
    in_block {if (strip_sudo) sub(/^sudo /, ""); sub(/ *#.*$/, ""); if ($0 != "") print}' "$1"
}
