#!/usr/bin/env bash
# Installs what building and testing need, when something is missing.
set -eu

# dosfstools and fusefat: the tests on a FAT volume.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev faketime strace tmux locales groff-base man-db dpkg-dev file lintian
          dosfstools fusefat)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "install-deps: not root and no sudo; install these yourself: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
