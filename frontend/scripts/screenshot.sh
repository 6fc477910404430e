#!/usr/bin/env bash
# Starts Brivane under Xvfb with an image file, runs the method by profiles
# (Ctrl+C) and saves a picture of the main window; with --database it also
# saves one of the database window.
#
#   frontend/scripts/screenshot.sh APPDIR IMAGE OUT.png [--database DB.png]
#
# APPDIR is the installation folder (build/app). Needs xvfb-run, xdotool and
# ImageMagick's import.
set -euo pipefail
if [ $# -ne 3 ] && [ $# -ne 5 ]; then
  echo "usage: $0 APPDIR IMAGE OUT.png [--database DB.png]" >&2
  exit 2
fi
app=$(cd "$1" && pwd)
image=$(realpath "$2")
out=$(realpath -m "$3")
db=""
[ $# -eq 5 ] && db=$(realpath -m "$5")

if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

"$app/Brivane" "$image" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window() {  # waits for a window with the caption $1 and prints its id
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$1\"" >&2
  return 1
}

main=$(window Quillon)
xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key --clearmodifiers ctrl+c   # Metodos > Contorno del caracter
sleep 1.5
import -window "$main" "$out"
echo "main window: $out"

if [ -n "$db" ]; then
  # "Base de Datos" lies 376 pixels below the top of the client area, which
  # starts below the menu bar.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove --window "$main" 384 $((HEIGHT - 554 + 396)) click 1
  form2=$(window "Base de Datos")
  sleep 1
  import -window "$form2" "$db"
  echo "database window: $db"
fi
