#!/usr/bin/env bash
# Builds the Debian packages (zelk, libzelk1, libzelk-dev, python3-zelk),
# checks them with lintian, installs them with their dependencies and tries
# what they installed as an ordinary user would (zelk on a sample in a
# folder without a database, every program's --help and --version, Brivane
# offscreen, a C++ program built against the library with pkg-config and
# with CMake, the Python module), checks the desktop entry, the manual pages
# and the copyright files, then purges the packages and checks that nothing
# of them is left.
#
# Installs into the system and makes a user of its own for the runs
# (removed at the end), so it runs as root (through sudo otherwise).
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
debs=("$build"/*.deb)
deb=$(ls "$build"/zelk_*.deb)  # the programs
package=$(dpkg-deb -f "$deb" Package)
packages=()
for d in "${debs[@]}"; do
  packages+=("$(dpkg-deb -f "$d" Package)")
  echo "== $d"
  dpkg-deb -f "$d" Package Version Depends
done
for p in zelk libzelk1 libzelk-dev python3-zelk; do
  printf '%s\n' "${packages[@]}" | grep -qx "$p" && pass "package $p built" || fail "no package $p"
done
[ "$(dpkg-deb -f "$deb" Depends | grep -o 'libzelk1 (= [^)]*)')" = "libzelk1 (= $(dpkg-deb -f "$deb" Version))" ] \
  && pass "zelk depends on libzelk1 of its version" || fail "zelk does not depend on libzelk1 of its version"

# lintian: no error; the warnings are listed.
for d in "${debs[@]}"; do
  lintian --fail-on none -EvIL +pedantic "$d" > "$work/lintian.log" 2>&1 || true
  grep -E '^[EW]: ' "$work/lintian.log" || true
  if grep -q '^E: ' "$work/lintian.log"; then
    fail "lintian $(basename "$d"): $(grep -c '^E: ' "$work/lintian.log") errors"
  else
    pass "lintian $(basename "$d"): no error, $(grep -c '^W: ' "$work/lintian.log") warnings, $(grep -c '^I: ' "$work/lintian.log") notes"
  fi
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
purge_all() {
  local here=()
  for p in "${packages[@]}"; do dpkg-query -W "$p" > /dev/null 2>&1 && here+=("$p"); done
  [ ${#here[@]} -eq 0 ] || "${apt_get[@]}" purge "${here[@]}"
}
# Packages left by an earlier run would hide what this one leaves.
purge_all > /dev/null

# The ordinary user who tries the installed programs, with a home of its own.
user=zelk-package-test
home=$work/home
id "$user" > /dev/null 2>&1 && userdel "$user"
useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
mkdir -p "$home/runtime" && chmod 700 "$home/runtime" && chown -R "$user:$user" "$home"
as_user() {
  timeout 20 env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen setpriv --reuid="$user" --regid="$user" --init-groups "$@"
}
# The same user at a text console: no display, no runtime folder.
as_user_at_console() {
  timeout 20 env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" \
    setpriv --reuid="$user" --regid="$user" --init-groups "$@"
}

cleanup() {
  purge_all > /dev/null 2>&1 || true
  id "$user" > /dev/null 2>&1 && userdel "$user"
  rm -rf "$work"
}
trap cleanup EXIT

"${apt_get[@]}" install "${debs[@]}" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
for p in "${packages[@]}"; do installed "$p" && pass "$p installed with apt-get" || fail "$p not installed"; done
for p in "${packages[@]}"; do dpkg-query -L "$p"; done | sort -u > "$work/files"

# The programs on the search path, and the installation folder behind them.
hash -r
appdir=$(dirname "$(readlink -f /usr/bin/zelk)")
for f in zelk Brivane prof.db; do
  if [ -e "$appdir/$f" ]; then pass "$appdir/$f"; else fail "$appdir/$f missing"; fi
done
[ -e "$top/methods/CMakeLists.txt" ] && for f in deficiency.dat templates.dat combination.txt; do
  if [ -e "$appdir/$f" ]; then pass "$appdir/$f"; else fail "$appdir/$f missing"; fi
done
# Every program of the installation folder is on the search path.
programs=()
for f in "$appdir"/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  program=$(basename "$f")
  programs+=("$program")
  if [ "$(command -v "$program")" = "/usr/bin/$program" ] && [ "$(readlink -f "/usr/bin/$program")" = "$f" ]; then
    pass "$program on the search path"
  else
    fail "$program: no link /usr/bin/$program to $f"
  fi
done
for link in /usr/bin/*; do
  [ -L "$link" ] && [ "$(dirname "$(readlink -f "$link")")" = "$appdir" ] || continue
  [ -x "$link" ] || fail "dangling link $link"
done
if ldd "$appdir"/* 2> /dev/null | grep -q 'not found'; then
  fail "unresolved libraries: $(ldd "$appdir"/* 2> /dev/null | grep 'not found' | sort -u | tr '\n' ' ')"
fi

# zelk as the ordinary user, in a folder of the user's without a database:
# it uses the installed one.
scans=$home/scans
mkdir -p "$scans" && cp "$top/samples/three.pbm" "$scans/" && chown -R "$user:$user" "$scans"
status=0
(cd "$scans" && as_user zelk three.pbm) > "$work/zelk.out" 2> "$work/zelk.err" || status=$?
if [ "$status" -eq 3 ] && grep -qx 'THE NUMBER WAS 3  (method 1) ' "$work/zelk.out" && [ ! -e "$scans/prof.db" ]; then
  pass "zelk three.pbm as $user in a folder without prof.db: 3, with the installed database"
else
  fail "zelk three.pbm as $user in a folder without prof.db: status $status"; cat "$work/zelk.out" "$work/zelk.err"
fi
# Without the installed database either: zelk's own report.
mv "$appdir/prof.db" "$work/installed-prof.db"
status=0
(cd "$scans" && as_user zelk three.pbm) > "$work/nodb.out" 2> /dev/null || status=$?
mv "$work/installed-prof.db" "$appdir/prof.db"
if [ "$status" -eq 2 ] && [ "$(cat "$work/nodb.out")" = "ERROR: No database!" ]; then
  pass "zelk without any prof.db: \"ERROR: No database!\", status 2"
else
  fail "zelk without any prof.db: status $status"; cat "$work/nodb.out"
fi
# zelk-eval takes the same database by default.
status=0
(cd "$scans" && as_user zelk-eval --recognize three.pbm) > "$work/eval.out" 2> "$work/eval.err" || status=$?
if [ "$status" -eq 0 ] && grep -qP '^three\.pbm\t3\t.*\tok$' "$work/eval.out"; then
  pass "zelk-eval --recognize three.pbm as $user in a folder without prof.db: 3"
else
  fail "zelk-eval --recognize three.pbm as $user in a folder without prof.db: status $status"
  cat "$work/eval.out" "$work/eval.err"
fi
# And zelk from the installation folder itself.
status=0
(cd "$appdir" && zelk "$scans/three.pbm") > "$work/zelk2.out" 2> /dev/null || status=$?
[ "$status" -eq 3 ] && pass "zelk run in $appdir" || fail "zelk run in $appdir: status $status"

# The vector-template method as a user who can't write the installation
# folder: its results file goes to that user's cache folder, where Brivane
# looks for it too.
if [ -e "$appdir/zirazuvedovu" ]; then
  status=0
  (cd "$scans" && as_user zirazuvedovu three.pbm) > "$work/templates.out" 2> "$work/templates.err" || status=$?
  if [ "$status" -eq 3 ] && grep -q 'THE NUMBER WAS 3' "$home/.cache/zelk/salida.txt" 2> /dev/null \
     && [ ! -e "$appdir/salida.txt" ]; then
    pass "zirazuvedovu as $user: results in ~/.cache/zelk/salida.txt"
  else
    fail "zirazuvedovu as $user: status $status"; cat "$work/templates.out" "$work/templates.err"
  fi
fi

# --help and --version of every program but zelk, whose command line is
# only the image (its manual page is its help), at a text console: status 0,
# the text on standard output and nothing on standard error (no toolkit
# warnings either), the version of the package in the version line.
# Programs that don't take the options yet are named here, so that they
# can't be forgotten: for them the check only reports.
pending_options=()
version=$(dpkg-deb -f "$deb" Version) version=${version%-*}
for program in "${programs[@]}"; do
  [ "$program" = zelk ] && continue
  problems=()
  for option in --help --version; do
    status=0
    (cd "$scans" && as_user_at_console "$program" "$option") > "$work/option.out" 2> "$work/option.err" < /dev/null || status=$?
    if [ "$status" -ne 0 ]; then
      problems+=("$option: status $status $(head -c 200 "$work/option.err" | tr '\n' ' ')")
    elif [ ! -s "$work/option.out" ]; then
      problems+=("$option: nothing on standard output")
    elif [ -s "$work/option.err" ]; then
      problems+=("$option: on standard error: $(head -c 200 "$work/option.err" | tr '\n' ' ')")
    elif [ "$option" = --version ] && ! grep -q "$program.* $version\b" "$work/option.out"; then
      problems+=("--version: no \"$program ... $version\" in \"$(head -1 "$work/option.out")\"")
    fi
  done
  pending=0
  for p in "${pending_options[@]}"; do [ "$p" = "$program" ] && pending=1; done
  if [ ${#problems[@]} -eq 0 ]; then
    pass "$program --help, --version"
    [ "$pending" -eq 0 ] || echo "note: $program takes --help and --version now: take it off pending_options"
  elif [ "$pending" -eq 1 ]; then
    echo "pending: $program ${problems[*]}"
  else
    fail "$program ${problems[*]}"
  fi
done

# Brivane offscreen: its version, then a window that keeps running on a file
# handed over as a file manager does; opening it starts the vector-template
# method, whose results file appears in the installation folder.
export QT_QPA_PLATFORM=offscreen
rm -f "$appdir/salida.txt"
status=0
timeout 8 Brivane "file://$scans/three.pbm" > "$work/brivane.log" 2>&1 || status=$?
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
for program in "${programs[@]}"; do
  grep -qx "/usr/share/man/man1/$program.1.gz" "$work/files" || fail "no manual page $program(1)"
done

# The licences: Debian's machine-readable copyright file, with the project's
# licence and the attribution and licence of the training digits.
for p in "${packages[@]}"; do
  [ -f "/usr/share/doc/$p/copyright" ] && zcat "/usr/share/doc/$p/changelog.Debian.gz" > /dev/null 2>&1 \
    && pass "$p: copyright and changelog" || fail "$p: no copyright or changelog in /usr/share/doc/$p"
done
copyright=/usr/share/doc/$package/copyright
if [ -f "$copyright" ] \
   && head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
   && grep -q '^License: Expat$' "$copyright" && grep -q '^License: CC-BY-SA-3.0$' "$copyright" \
   && grep -q 'MNIST' "$copyright" && grep -q 'Yann LeCun, Corinna Cortes, Christopher J.C. Burges' "$copyright"; then
  pass "$copyright: machine-readable, Expat, MNIST digits under CC-BY-SA-3.0"
else
  fail "$copyright missing or incomplete"
fi
if zcat "/usr/share/doc/$package/changelog.Debian.gz" 2> /dev/null | head -1 | grep -q "^$package ($(dpkg-deb -f "$deb" Version))"; then
  pass "changelog.Debian.gz of version $(dpkg-deb -f "$deb" Version)"
else
  fail "no changelog.Debian.gz of version $(dpkg-deb -f "$deb" Version)"
fi

# The library as a user builds against it, in an empty folder of the user's:
# a C++ program with pkg-config and one with CMake, and the Python module,
# each on a sample, each printing what zelk-read prints.
lib=$home/lib
mkdir -p "$lib" && cp "$top/scan/tests/fixtures/colour.png" "$lib/seven.png"
cat > "$lib/read.cpp" <<'PROGRAM'
#include <zelk/reader.h>

#include <iostream>

int main(int argc, char** argv) {
    try {
        const zelk::Reader reader;
        for (int i = 1; i < argc; ++i) std::cout << reader.read_file(argv[i]).text << "\n";
    } catch (const zelk::Error& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
PROGRAM
cat > "$lib/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(read_numbers CXX)
find_package(zelk 1 REQUIRED)
add_executable(read-numbers read.cpp)
target_link_libraries(read-numbers PRIVATE zelk::zelk)
PROJECT
chown -R "$user:$user" "$lib"
expected=$(cd "$lib" && as_user zelk-read seven.png)
[ "$expected" = 7 ] && pass "zelk-read seven.png: 7" || fail "zelk-read seven.png: '$expected'"
status=0
(cd "$lib" && as_user sh -c 'g++ -std=c++17 -o read-pc read.cpp $(pkg-config --cflags --libs zelk)') \
  > "$work/pc.log" 2>&1 || status=$?
out=$(cd "$lib" && as_user ./read-pc seven.png 2>&1) || status=$?
if [ "$status" -eq 0 ] && [ "$out" = "$expected" ]; then
  pass "a C++ program built with pkg-config --cflags --libs zelk prints '$out'"
else
  fail "C++ program with pkg-config: status $status, '$out'"; cat "$work/pc.log"
fi
status=0
(cd "$lib" && as_user cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && as_user cmake --build build) \
  > "$work/cmake.log" 2>&1 || status=$?
out=$(cd "$lib" && as_user ./build/read-numbers seven.png 2>&1) || status=$?
if [ "$status" -eq 0 ] && [ "$out" = "$expected" ]; then
  pass "a C++ program built with CMake's find_package(zelk) prints '$out'"
else
  fail "C++ program with find_package(zelk): status $status, '$out'"; tail -20 "$work/cmake.log"
fi
status=0
out=$(cd "$lib" && as_user /usr/bin/python3 -c "import zelk; print(zelk.read('seven.png').text)" 2>&1) || status=$?
if [ "$status" -eq 0 ] && [ "$out" = "$expected" ]; then
  pass "python3 -c \"import zelk; print(zelk.read('seven.png').text)\" prints '$out'"
else
  fail "the Python module: status $status, '$out'"
fi

# zelk-serve as installed, as the ordinary user: it answers seven.png as
# zelk-read does, and ends cleanly on SIGTERM.
if installed zelk-serve; then
  status=0
  out=$(cd "$lib" && as_user /usr/bin/python3 - <<'SERVE' 2>&1) || status=$?
import json, signal, socket, subprocess, time, urllib.request
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
server = subprocess.Popen(["zelk-serve", "--port", str(port), "--workers", "1"], stderr=subprocess.DEVNULL)
try:
    for _ in range(300):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=1)
            break
        except OSError:
            time.sleep(0.1)
    request = urllib.request.Request(f"http://127.0.0.1:{port}/v1/read", data=open("seven.png", "rb").read(),
                                     headers={"Content-Type": "image/png"})
    print(json.load(urllib.request.urlopen(request, timeout=30))["text"])
finally:
    server.send_signal(signal.SIGTERM)
    print("status", server.wait(30))
SERVE
  if [ "$status" -eq 0 ] && [ "$out" = "$expected"$'\n'"status 0" ]; then
    pass "zelk-serve as $user answers seven.png with '$expected' and ends on SIGTERM"
  else
    fail "zelk-serve as $user: status $status, '$out'"
  fi
fi

# Removal: no file of the packages is left, and no folder that only they used.
purge_all > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge"; }
if grep -qi 'warning' "$work/purge.log"; then fail "purge warned: $(grep -i warning "$work/purge.log")"; fi
for p in "${packages[@]}"; do
  installed "$p" && fail "$p still installed after purge"
  dpkg-query -W "$p" > /dev/null 2>&1 && fail "$p still known to dpkg after purge"
done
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
