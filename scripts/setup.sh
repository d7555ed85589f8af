#!/usr/bin/env bash
# Installs every Debian package the launcher's build, tests and benchmarks need.
# Idempotent: runs `apt-get update` once and installs only what is missing; silent when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libarchive-dev
  libbrotli-dev brotli libsodium-dev libspdlog-dev libfmt-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libsecret-1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver jwm xdotool minisign attr curl iputils-ping iproute2 python3
  gstreamer1.0-plugins-good gstreamer1.0-libav
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # Node.js may come from outside Debian on developer machines; accept any working node/npm.
  if [[ $p == nodejs ]] && command -v node >/dev/null 2>&1; then continue; fi
  if [[ $p == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
