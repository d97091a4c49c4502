#!/usr/bin/env bash
# Usage: test-names-match.sh TESTS_BINARY PATTERN...
# Fails when a pattern of a list of tests (a leading '-' excludes, and is
# not checked) matches no test of the binary, so that a test renamed or
# moved to another suite cannot drop out of a run silently.
set -eu
binary=$1
shift
for pattern in "$@"; do
    [ "${pattern#-}" = "$pattern" ] || continue
    "$binary" --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  ' || {
        echo "test-names-match: no test of $binary matches $pattern" >&2
        exit 1
    }
done
