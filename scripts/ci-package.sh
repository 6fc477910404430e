#!/usr/bin/env bash
# Builds the Debian package, installs it with its dependencies, runs what it
# installed (zelk on a sample in a folder holding the installed database,
# Brivane offscreen), checks the desktop entry and the manual pages, then
# purges the package and checks that nothing of it is left.
#
# Installs into the system, so it runs as root (through sudo otherwise).
# ZELK_BUILD and ZELK_JOBS as for build.sh.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=ZELK_BUILD,ZELK_JOBS "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -y -qq -o DPkg::Lock::Timeout=300)

passes=0 failures=0
pass() { echo "ok: $*"; passes=$((passes + 1)); }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# The package.
"$top/scripts/build.sh" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/*.deb)
package=$(dpkg-deb -f "$deb" Package)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Depends

installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }
# A package left by an earlier run would hide what this one leaves.
if dpkg-query -W "$package" > /dev/null 2>&1; then
  "${apt_get[@]}" purge "$package" > /dev/null
fi

cleanup() {
  if installed; then "${apt_get[@]}" purge "$package" > /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"${apt_get[@]}" install "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
installed && pass "installed with apt-get" || fail "package not installed"
dpkg-query -L "$package" | sort > "$work/files"

# The programs on the search path, and the installation folder behind them.
hash -r
for program in zelk Brivane; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] \
    && pass "$program on the search path" || fail "$program not in /usr/bin"
done
appdir=$(dirname "$(readlink -f /usr/bin/zelk)")
expected=(zelk Brivane prof.db)
[ -e "$top/viewer/CMakeLists.txt" ] && expected+=(vimo)
[ -e "$top/methods/CMakeLists.txt" ] && expected+=(zorivoriruziz zirazuvedovu deficiency.dat templates.dat)
for f in "${expected[@]}"; do
  if [ -e "$appdir/$f" ]; then pass "$appdir/$f"; else fail "$appdir/$f missing"; fi
done
for link in /usr/bin/*; do
  [ -L "$link" ] && [ "$(dirname "$(readlink -f "$link")")" = "$appdir" ] || continue
  [ -x "$link" ] && pass "link $link" || fail "dangling link $link"
done
if ldd "$appdir"/* 2> /dev/null | grep -q 'not found'; then
  fail "unresolved libraries: $(ldd "$appdir"/* 2> /dev/null | grep 'not found' | sort -u | tr '\n' ' ')"
fi

# zelk in a folder holding the installed database, as a user without rights.
cp "$appdir/prof.db" "$top/samples/three.pbm" "$work/"
chmod 644 "$work/prof.db" "$work/three.pbm"
status=0
(cd "$work" && setpriv --reuid=nobody --regid=nogroup --clear-groups zelk three.pbm) \
  > "$work/zelk.out" 2> "$work/zelk.err" || status=$?
if [ "$status" -eq 3 ] && grep -qx 'THE NUMBER WAS 3  (method 1) ' "$work/zelk.out"; then
  pass "zelk three.pbm: 3, with the installed database"
else
  fail "zelk three.pbm: status $status"; cat "$work/zelk.out" "$work/zelk.err"
fi
# And from the installation folder itself.
status=0
(cd "$appdir" && zelk "$work/three.pbm") > "$work/zelk2.out" 2> /dev/null || status=$?
[ "$status" -eq 3 ] && pass "zelk run in $appdir" || fail "zelk run in $appdir: status $status"

# The vector-template method as a user who can't write the installation
# folder: its results file goes to that user's cache folder, where Brivane
# looks for it too.
if [ -e "$appdir/zirazuvedovu" ]; then
  mkdir -p "$work/home" && chown nobody:nogroup "$work/home"
  status=0
  (cd "$work" && HOME="$work/home" XDG_CACHE_HOME= setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$appdir/zirazuvedovu" three.pbm) > "$work/templates.out" 2> "$work/templates.err" || status=$?
  if [ "$status" -eq 3 ] && grep -q 'THE NUMBER WAS 3' "$work/home/.cache/zelk/salida.txt" 2> /dev/null \
     && [ ! -e "$appdir/salida.txt" ]; then
    pass "zirazuvedovu as a user: results in ~/.cache/zelk/salida.txt"
  else
    fail "zirazuvedovu as a user: status $status"; cat "$work/templates.out" "$work/templates.err"
  fi
fi

# Brivane offscreen: its version, then a window that keeps running on a file
# handed over as a file manager does; opening it starts the vector-template
# method, whose results file appears in the installation folder.
export QT_QPA_PLATFORM=offscreen
version=$(Brivane --version 2> "$work/version.err") && pass "Brivane --version: $version" || fail "Brivane --version: $version"
rm -f "$appdir/salida.txt"
status=0
timeout 8 Brivane "file://$work/three.pbm" > "$work/brivane.log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
  pass "Brivane ran until stopped"
else
  fail "Brivane ended with status $status"; cat "$work/brivane.log"
fi
for _ in $(seq 20); do [ -s "$appdir/salida.txt" ] && break; sleep 0.5; done
if grep -q 'THE NUMBER WAS 3' "$appdir/salida.txt" 2> /dev/null; then
  pass "Brivane opened the file from its command line (salida.txt)"
else
  fail "no results of the vector-template method for the file Brivane was given"
fi

# The desktop entry, its icon and its program.
grep -q '^/usr/share/applications/.*\.desktop$' "$work/files" || fail "no desktop entry installed"
for entry in $(grep '^/usr/share/applications/.*\.desktop$' "$work/files"); do
  if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate $entry"
  else
    fail "desktop-file-validate $entry: $out"
  fi
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  command -v "$program" > /dev/null && pass "Exec=$program found" || fail "Exec=$program not found"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  grep -q "/usr/share/icons/hicolor/.*/apps/$icon\.\(png\|svg\)$" "$work/files" \
    && pass "icon $icon" || fail "icon $icon not installed"
done

# The manual pages: each formats without a warning and man finds it by name.
pages=$(grep '^/usr/share/man/man1/.*\.1\.gz$' "$work/files" || true)
[ -n "$pages" ] || fail "no manual page installed"
for page in $pages; do
  name=$(basename "$page" .1.gz)
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] && pass "man --warnings $name" || fail "man --warnings $name: $warnings"
  [ "$(man -w 1 "$name" 2> /dev/null)" = "$page" ] && pass "man -w $name" || fail "man does not find $name"
done
grep -qx /usr/share/man/man1/zelk.1.gz "$work/files" || fail "zelk(1) not installed"

# Removal: no file of the package is left, and no folder that only it used.
"${apt_get[@]}" purge "$package" > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge"; }
if grep -qi 'warning' "$work/purge.log"; then fail "purge warned: $(grep -i warning "$work/purge.log")"; fi
installed && fail "still installed after purge"
dpkg-query -W "$package" > /dev/null 2>&1 && fail "still known to dpkg after purge"
left=0
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then
    fail "left behind: $path"; left=1
  elif [ -d "$path" ] && ! dpkg-query -S "$path" > /dev/null 2>&1; then
    fail "folder left behind: $path ($(ls -A "$path" | tr '\n' ' '))"; left=1
  fi
done < "$work/files"
[ "$left" -eq 0 ] && pass "purged: nothing of $(wc -l < "$work/files") paths left"

echo "package: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
