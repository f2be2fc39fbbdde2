#!/usr/bin/env bash
# Writes the man page kestrav(1) from the command line's own help: the
# usage text and each command's --help, as roff. Usage:
#   make_manpage.sh KESTRAV_BINARY OUTPUT
set -euo pipefail
bin=$1
out=$2
# Roff: a backslash doubled, a line starting with "." or "'" guarded.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }
version=$("$bin" --version | cut -d' ' -f2)
{
  echo ".TH KESTRAV 1 \"\" \"kestrav $version\" \"User Commands\""
  echo ".SH NAME"
  echo "kestrav \\- recover deleted or formatted-away SQL Server data files (.mdf/.ndf)"
  echo ".SH SYNOPSIS"
  echo ".nf"
  "$bin" --help | roff
  echo ".fi"
  echo ".SH COMMANDS"
  for command in scan recover store create-mdf check combine create-data-file tables rows export; do
    echo ".SS $command"
    echo ".nf"
    "$bin" "$command" --help | roff
    echo ".fi"
  done
  echo ".SH SEE ALSO"
  echo "kestrav-gui, the window with the same commands."
} >"$out"
