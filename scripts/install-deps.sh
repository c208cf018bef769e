#!/bin/sh
# Installs the Debian 12 packages the engine builds, runs and tests with.
set -e
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config clang \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth \
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic \
  libpng-dev libjpeg62-turbo-dev libvorbis-dev \
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev \
  libassimp-dev libgtk-3-dev >/dev/null
