#!/bin/sh
# Installs the Debian 12 packages the engine builds, runs, tests and plays the
# sample game with: compilers and build tools, the libraries, the IPA fonts
# that stand in for the game's system faces, Mesa (OpenGL and EGL without a
# display), a virtual X server for the dialog tests, and a small window
# manager and the X test extension for the windowed play, and Python for
# the source checks.
#
# Safe to run again: when every package is already there it changes nothing
# and does not touch the package lists. Runs as root, or through sudo.
set -e

PACKAGES="
  build-essential clang cmake ninja-build pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 xvfb xauth
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libpng-dev libjpeg62-turbo-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libassimp-dev libgtk-3-dev
  openbox libx11-dev libxtst-dev python3
"

missing=
for package in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
  esac
done
if [ -z "$missing" ]; then
  echo "install-deps: every package is installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=
elif command -v sudo >/dev/null 2>&1; then
  SUDO=sudo
else
  echo "install-deps: run as root or install sudo; missing:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # one word per package
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "install-deps: done"
