# Sourced by the test scripts: the Linux test build in build/ (Ninja,
# RelWithDebInfo, warnings as errors), of the targets given or of all,
# and $jobs, the builds' and tests' parallelism. What the tests need is
# installed first unless the caller has made sure of it.
[ -n "${VELKTAG_DEPS_CHECKED:-}" ] || bash scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKTAG_WERROR=ON >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build --target "$@" -j "$jobs"
else
    cmake --build build -j "$jobs"
fi
