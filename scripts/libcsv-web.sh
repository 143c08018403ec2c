#!/usr/bin/env bash
# Builds libcsv for the page: fetches Debian's source package of libcsv with apt-get source,
# unpacks it (Debian's patches applied) and compiles its C source with emcc into a static
# library. The console links Debian's libcsv-dev; the page gets the same source, so that both
# parse CSV alike. The version is the one of the installed libcsv-dev when the archive still
# has it, else the archive's.
# Usage: libcsv-web.sh FOLDER   leaves FOLDER/include/csv.h and FOLDER/lib/libcsv.a
#
# apt works on a sources list and state of its own under FOLDER/apt: the machine's apt
# configuration is read (proxies, say) but nothing of it is changed, and no root is needed.
# DBMS_DEBIAN_MIRROR (default http://deb.debian.org/debian) and DBMS_DEBIAN_SUITE (default the
# machine's release codename) say where the source package comes from.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
out="$1"
library="$out/lib/libcsv.a"
[ -f "$library" ] && [ -f "$out/include/csv.h" ] && exit 0

say() { echo "libcsv for the page: $*" >&2; }
for tool in apt-get dpkg-source emcc emar; do
  command -v "$tool" >/dev/null ||
    { say "$tool is missing (bash scripts/install-deps.sh web installs it as root)"; exit 1; }
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { say "$keyring is missing (package debian-archive-keyring)"; exit 1; }
mirror="${DBMS_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite="${DBMS_DEBIAN_SUITE:-$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")}"
[ -n "$suite" ] || { say "no release codename in /etc/os-release: set DBMS_DEBIAN_SUITE"; exit 1; }

mkdir -p "$out"
out="$(cd "$out" && pwd)"
library="$out/lib/libcsv.a"
apt="$out/apt"
rm -rf "$apt" "$out/source"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$out/source"
echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$apt/sources.list"
options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
         -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Acquire::Languages=none)
# As root apt would hand the download to its own user, who cannot write in a build folder.
[ "$(id -u)" = 0 ] && options+=(-o APT::Sandbox::User=root)

log="$apt/log"
# An index that cannot be fetched is only a warning to apt-get update.
if ! apt-get "${options[@]}" update >"$log" 2>&1 ||
   ! compgen -G "$apt/lists/*_Sources*" >/dev/null; then
  say "cannot read the source index of $mirror $suite (see $log)"
  exit 1
fi
version="$(dpkg-query -W -f='${source:Version}' libcsv-dev 2>/dev/null || true)"
cd "$out/source"
fetch() { apt-get "${options[@]}" source --download-only "$1" >>"$log" 2>&1; }
if [ -z "$version" ] || ! fetch "libcsv=$version"; then
  [ -z "$version" ] || say "the archive has no libcsv $version (libcsv-dev's); building its own"
  if ! fetch libcsv; then
    say "cannot fetch the source package libcsv from $mirror $suite (see $log)"
    exit 1
  fi
fi
dsc="$(ls libcsv_*.dsc | head -n 1)"
dpkg-source -x "$dsc" libcsv >>"$log" 2>&1 || { say "cannot unpack $dsc (see $log)"; exit 1; }

# As Debian builds it (upstream's Makefile.am: libcsv.c alone, -Wall -Wextra), for WebAssembly.
mkdir -p "$out/lib" "$out/include"
emcc -O2 -Wall -Wextra -c libcsv/libcsv.c -o "$out/lib/libcsv.o"
rm -f "$library"
emar rcs "$library" "$out/lib/libcsv.o"
cp libcsv/csv.h "$out/include/csv.h"
rm -rf "$apt/lists" "$apt/cache" "$out/lib/libcsv.o"  # the source index alone is 20 MB
echo "libcsv for the page: ${dsc%.dsc} built into $library"
