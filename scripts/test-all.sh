#!/usr/bin/env bash
# Builds velktag and runs every test: the plain build (by ctest, then as one
# process), the Windows build under Wine (scripts/test-windows.sh), the crash test (scripts/crash-test.py:
# every state a power cut can leave), the README's "Install" build with the
# tests and as written without them, a build without GoogleTest, the suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, a short run
# of each fuzz target, and the fault matrix on the real binary. Every build
# of ours stops at a warning (VELKTAG_WERROR). Ends with the reliability
# figures of this run.
set -eu
cd "$(dirname "$0")/.."

. scripts/linux-test-build.sh
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
# The suite once more as one process: each test starts on a fresh DOS
# machine, so none passes only because ctest gave it a process of its own.
(cd build/tests && ./velktag_tests --gtest_brief=1)
# Every state a power cut can leave, on each way of writing the file.
python3 scripts/crash-test.py build/velktag "$jobs" build/tests/logging_disk

bash scripts/test-windows.sh
# The static build and its tarball; the ARM builds under qemu-user.
bash scripts/test-static.sh
bash scripts/test-arm.sh

# The README's "Install" (Release, the default generator and
# compiler) with the tests, so that what a user builds is tested too; only
# the warnings, which stop our builds, are stricter than the user's.
cmake -S . -B build-readme -DCMAKE_BUILD_TYPE=Release -DVELKTAG_WERROR=ON >/dev/null
cmake --build build-readme -j "$jobs"
# A test run leaves the install manifest as the user's install made it: the
# README's uninstall reads it.
DESTDIR="$PWD/build-readme/root" cmake --install build-readme >/dev/null
cp build-readme/install_manifest.txt build-readme/manifest-of-the-install.txt
ctest --test-dir build-readme -j "$jobs" --output-on-failure --no-tests=error
cmp build-readme/install_manifest.txt build-readme/manifest-of-the-install.txt ||
    { echo "test-all: the test run changed the install manifest" >&2; exit 1; }

# Without GoogleTest the program builds and installs, and the configure
# step says that the tests are off.
rm -rf build-plain && mkdir build-plain
cmake -S . -B build-plain -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVELKTAG_WERROR=ON \
    >build-plain/configure.log 2>&1 || { cat build-plain/configure.log; exit 1; }
grep -q 'GoogleTest not found: the tests are off' build-plain/configure.log ||
    { echo "test-all: the configure step does not say that the tests are off" >&2; exit 1; }
cmake --build build-plain -j "$jobs" >/dev/null
DESTDIR="$PWD/build-plain/root" cmake --install build-plain --prefix /usr >/dev/null
build-plain/root/usr/bin/velktag --version | grep -qx "velktag [0-9.]*" ||
    { echo "test-all: the program built without GoogleTest does not run" >&2; exit 1; }
echo "build without GoogleTest: built and installed, tests off"

# The README's build as written, without the tests, in a directory of its
# own: the program alone is built, and it runs.
readme_build=$(awk -v start='cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF' '
    found && /^    / { print substr($0, 5); next }
    found { exit }
    previous == "" && index($0, "    " start) == 1 { found = 1; print substr($0, 5) }
    { previous = $0 }' README.md)
[ -n "$readme_build" ] || { echo "test-all: the README has no build without the tests" >&2; exit 1; }
rm -rf build-notests
CXXFLAGS=-Werror sh -ec "${readme_build//build-release/build-notests}" >/dev/null
[ ! -e build-notests/tests ] && build-notests/velktag --version | grep -qx "velktag [0-9.]*" ||
    { echo "test-all: the README's build without the tests did not build the program alone" >&2; exit 1; }
echo "the README's build without the tests: the program alone"

# clang++ links its sanitizer runtime into the program, so the tests can
# still preload faketime into the sanitized binary.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVELKTAG_SANITIZE=ON -DVELKTAG_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error

bash scripts/fuzz.sh 5
bash scripts/fault-matrix.sh

echo
echo "Reliability figures of this run:"
cat build/fault-figures.txt build-fuzz/figures.txt
