#!/bin/sh
# exports.sh LIBRARY HEADER: every dynamic symbol the library defines is its
# interface, a function of the C header or something of namespace zelk.
set -eu
lib=$1 header=$2
c_api=$(grep -o '\bzelk_[a-z_]*(' "$header" | tr -d '(' | sort -u)
bad=0 count=0
for symbol in $(nm -D --defined-only "$lib" | awk '{ print $3 }'); do
  count=$((count + 1))
  name=$(echo "$symbol" | c++filt)
  case $name in
    zelk::* | "typeinfo for zelk::"* | "typeinfo name for zelk::"* | "vtable for zelk::"*) continue ;;
  esac
  if ! printf '%s\n' "$c_api" | grep -qx "$symbol"; then
    echo "exported but not of the interface: $name"
    bad=1
  fi
done
[ "$count" -gt 0 ] || { echo "no symbol exported"; exit 1; }
# And every function of the C header is there.
for f in $c_api; do
  nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -qx "$f" || { echo "not exported: $f"; bad=1; }
done
exit $bad
