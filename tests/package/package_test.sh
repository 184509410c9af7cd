#!/usr/bin/env bash
# Builds the Debian package of a build tree, unpacks it into a scratch root
# and checks the installed layout by using it: scrivano-cli compiles the
# installed sample, looks a title up and exports it from the scratch root,
# starting the Dicorum it finds beside itself; the manual, the manual pages,
# the desktop entry, the icons and the completion are where Debian expects
# them; the dependencies come from the shared libraries; lintian finds no
# error.
#
#   tests/package/package_test.sh BUILD
set -euo pipefail
build="$(cd "$1" && pwd)"

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps)"
    exit 77
  fi
done

work="$(mktemp -d /tmp/pkg-XXXXXX)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/out/scrivano_*.deb)"
dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# The layout.
for program in scrivano-cli Dicorum Scrivano; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program missing"
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "manual page $program(1) missing"
  zcat "$page" | grep -q '^\.TH ' || fail "$program(1) is not a manual page"
  if command -v man > /dev/null; then
    man -l "$page" 2>&1 > /dev/null | grep . && fail "$program(1) has troff warnings"
  fi
done
[ -f "$root/usr/share/doc/scrivano/manual/index.html" ] || fail "manual missing"
grep -q 'id="interchange"' "$root/usr/share/doc/scrivano/manual/index.html" ||
  fail "the manual has no chapter on import and export"
# The editor's help looks for the manual beside its own folder.
[ -f "$root/usr/bin/../share/doc/scrivano/manual/index.html" ] || fail "help path"
[ -f "$root/usr/share/applications/scrivano.desktop" ] || fail "desktop entry missing"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/scrivano.svg" ] || fail "svg icon missing"
[ -f "$root/usr/share/icons/hicolor/256x256/apps/scrivano.png" ] || fail "png icon missing"
[ -f "$root/usr/share/doc/scrivano/copyright" ] || fail "copyright missing"
completion="$root/usr/share/bash-completion/completions/scrivano-cli"
[ -f "$completion" ] || fail "bash completion missing"

# Dependencies from the libraries the programs link.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libicu libsqlite3 zlib1g libbz2 libqt6widgets6 libc6; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

# The programs, from the scratch root, on a data folder of their own.
export DICORUM_DATA="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$DICORUM_DATA" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cli="$root/usr/bin/scrivano-cli"
"$cli" --help | grep -q 'export --format' || fail "--help does not describe export"
# scrivano-cli starts the Dicorum beside itself: without it, it cannot.
mv "$root/usr/bin/Dicorum" "$work/Dicorum.away"
if "$cli" list > "$work/list.log" 2>&1; then fail "listed without the service beside it"; fi
grep -q 'Cannot load Dicorum' "$work/list.log" || { cat "$work/list.log"; fail "no service message"; }
mv "$work/Dicorum.away" "$root/usr/bin/Dicorum"
"$cli" compile "$root/usr/share/doc/scrivano/sample.qds" > "$work/compile.log" 2>&1 ||
  { cat "$work/compile.log"; fail "compile"; }
lookup="$("$cli" lookup apple)" || fail "lookup"
echo "$lookup" | grep -q 'яблоко' || fail "lookup answered: $lookup"
"$cli" export --format stardict sample.dic "$work/stardict" > /dev/null || fail "export"
[ -s "$work/stardict/sample.ifo" ] && [ -s "$work/stardict/sample.dict.dz" ] ||
  fail "export wrote no dictionary"
grep -q '^wordcount=379$' "$work/stardict/sample.ifo" || fail "export lost entries"

# Completion of commands and of the dictionaries of the data folder.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion
             source "$1"; shift
             COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _scrivano_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
  }
  [ "$(complete_words scrivano-cli exp)" = "export" ] || fail "completion of a command"
  [ "$(complete_words scrivano-cli export s)" = "sample.dic" ] || fail "completion of a dictionary"
  [ "$(complete_words scrivano-cli import --format d)" = "dictd" ] || fail "completion of a format"
fi

if command -v lintian > /dev/null; then
  lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
  cat "$work/lintian.log"
fi
echo "package $(basename "$deb") installs and runs"
