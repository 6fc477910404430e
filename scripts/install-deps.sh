#!/usr/bin/env bash
# Installs the Debian packages of the groups named, when they are missing
# (default: build).  Safe to run again: it does nothing on a machine that has
# them.
#
#   build   building the programs and running them (scripts/build.sh,
#           scripts/run-sample.sh)
#   test    the test suite and the checks of scripts/test.sh: image tools,
#           the fuzzers' compiler, valgrind, the package tools, the faces the
#           tests render
#   fonts   the font faces of the printed training digits (tools/faces.txt,
#           methods/faces-*.txt), for rebuilding the database and the models
#   all     every group
set -euo pipefail
build=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libpng-dev libjpeg-dev libtiff-dev libstb-dev
  libsvm-dev libxxhash-dev liblbfgs-dev xz-utils
  fonts-dejavu-core
  # the Python module
  python3-dev pybind11-dev python3-pybind11
)
test=(
  netpbm time xvfb xauth hyperfine xdotool imagemagick python3
  dpkg-dev desktop-file-utils man-db lintian
  clang libclang-rt-14-dev valgrind clang-format
  fonts-cantarell fonts-sora
  # the document images and their scoring (tools/docs), the Python module's tests
  python3-pil python3-numpy python3-fonttools python3-pytest
  # zelk-serve's and zelk.dask's tests (scripts/ci-serve.sh)
  python3-aiohttp chromium python3-distributed python3-pandas
)
fonts=(
  fonts-dejavu-extra fonts-freefont-ttf fonts-liberation2 fonts-noto-mono fonts-urw-base35
  # the faces of the method models' printed digits (methods/faces-*.txt)
  fonts-adf-accanthis fonts-adf-baskervald fonts-adf-berenis
  fonts-adf-gillius fonts-adf-ikarius fonts-adf-irianis fonts-adf-libris
  fonts-adf-mekanus fonts-adf-oldania fonts-adf-romande fonts-adf-switzera
  fonts-adf-tribun fonts-adf-universalis fonts-adf-verana fonts-cantarell
  fonts-crosextra-caladea fonts-crosextra-carlito fonts-cmu
  fonts-courier-prime fonts-comic-neue fonts-ebgaramond fonts-fanwood
  fonts-go fonts-goudybookletter fonts-hack fonts-inconsolata fonts-inter
  fonts-jetbrains-mono fonts-junicode fonts-karla fonts-lato
  fonts-linuxlibertine fonts-lmodern fonts-oldstandard fonts-open-sans
  fonts-oxygen fonts-paratype fonts-quattrocento fonts-roboto-slab
  fonts-sil-andika fonts-sil-charis fonts-sil-doulos fonts-sil-gentium
  fonts-sil-gentiumplus fonts-stix fonts-texgyre fonts-vollkorn
  fonts-croscore fonts-liberation fonts-lindenhill fonts-tuffy fonts-ocr-b
  fonts-osifont fonts-firacode fonts-mononoki fonts-roboto-unhinted
  fonts-humor-sans fonts-gnutypewriter fonts-freefont-otf fonts-opendin
  fonts-manrope fonts-sora fonts-junction fonts-league-spartan
  fonts-ecolier-court fonts-tiresias fonts-b612 fonts-anonymous-pro
  fonts-averia-gwf fonts-century-catalogue fonts-cabin fonts-clear-sans
  fonts-dosis
  fonts-mplus fonts-quicksand fonts-comfortaa fonts-jura fonts-league-mono
  fonts-yanone-kaffeesatz fonts-cardo fonts-arapey fonts-averia-sans-gwf
  fonts-averia-serif-gwf fonts-play fonts-karmilla fonts-levien-museum
  fonts-elstob fonts-beteckna fonts-eurofurence fonts-millimetre fonts-hermit
  fonts-agave fonts-monoid fonts-fantasque-sans fonts-opendyslexic
  fonts-allerta fonts-arkpandora fonts-georgewilliams fonts-prociono
  fonts-routed-gothic fonts-linex fonts-mph-2b-damase fonts-solide-mirage
  fonts-gfs-neohellenic fonts-gfs-didot fonts-babelstone-modern
  fonts-compagnon fonts-essays1743 fonts-ocr-a fonts-dkg-handwriting
  fonts-kristi fonts-rufscript fonts-dancingscript fonts-adf-solothurn
  fonts-stick fonts-national-park
)
[ $# -gt 0 ] || set -- build
packages=()
for group in "$@"; do
  case $group in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fonts) packages+=("${fonts[@]}") ;;
    all) packages+=("${build[@]}" "${test[@]}" "${fonts[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group' (build, test, fonts, all)" >&2; exit 1 ;;
  esac
done
# One query for all: the packages not installed are the missing ones.
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null | awk '$1 == "installed" {print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<< "$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
