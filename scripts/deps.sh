#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing,
# so a second run costs a second. Usage: scripts/deps.sh [build|app|test]
set -euo pipefail
what=${1:-build}
pkgs=(g++ cmake pkg-config ccache libgmp-dev libmpfr-dev libqd-dev libpcre2-dev libicu-dev
      libgtest-dev libbenchmark-dev libimgui-dev libglfw3-dev libgl-dev libx11-dev librsvg2-dev
      libcairo2-dev libxml2-dev libfontconfig-dev libstb-dev fonts-dejavu-core fonts-dejavu-extra)
if [ "$what" = app ] || [ "$what" = test ]; then
  pkgs+=(libgl1-mesa-dri libglx-mesa0)
fi
if [ "$what" = test ]; then
  # The window tests run the program under a virtual X server, drive it,
  # paste into it and read its screenshots.
  pkgs+=(xvfb xauth x11-utils x11-xkb-utils xdotool xclip imagemagick)
  # The clang syntax check (scripts/clang_check.sh) parses what
  # scripts/fuzz.sh builds with Debian's clang.
  pkgs+=(clang)
fi
missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
