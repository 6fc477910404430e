#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# they are missing.  Safe to run again: it does nothing on a machine that has
# them.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  netpbm time xvfb xauth hyperfine xdotool imagemagick
  dpkg-dev desktop-file-utils man-db lintian xz-utils
  libpng-dev libjpeg-dev libtiff-dev libstb-dev
  clang libclang-rt-14-dev valgrind clang-format
  fonts-dejavu-core
  fonts-dejavu-extra fonts-freefont-ttf fonts-liberation2 fonts-noto-mono fonts-urw-base35
  libsvm-dev libxxhash-dev liblbfgs-dev
  # the document images and their scoring (tools/docs)
  python3-pil python3-numpy python3-fonttools python3-pytest
  # the Python module (python3-pil, python3-numpy and python3-pytest for its tests too)
  python3-dev pybind11-dev python3-pybind11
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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
