#!/usr/bin/env bash
# Installs what building and testing need, when something is missing.
set -eu

# dosfstools, fusefat and mtools: the tests on a FAT volume; python3, libfuse3-dev,
# pkgconf and e2fsprogs: the crash tests (a logging disk under ext4); systemd:
# systemd-analyze, which checks the README's units (no systemd need run); acl:
# setfacl, for directories that others may write through their ACL; logrotate:
# the README's stanza, run on a state file of the test's own.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev faketime strace tmux locales groff-base man-db dpkg-dev file lintian
          dosfstools fusefat mtools python3 libfuse3-dev pkgconf e2fsprogs systemd acl logrotate)
# The Windows build and its tests under Wine (64-bit only, no i386 needed);
# without their recommends, which would bring a desktop's libraries.
lean_packages=(g++-mingw-w64-x86-64-posix wine bsdextrautils)
# The ARM cross builds and qemu-user to run them (scripts/test-arm.sh).
lean_packages+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
# DOSBox, the DOS side of the test of a BBS run in it.
lean_packages+=(dosbox)
# The names of the given packages that are not installed, one a line.
not_installed() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_lean < <(not_installed "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]} ${missing_lean[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "install-deps: not root and no sudo; install these yourself: ${missing[*]} ${missing_lean[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] || "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
[ ${#missing_lean[@]} -eq 0 ] ||
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
