# shellcheck shell=bash
# What the console twin's script tests share: sourced. It makes the test's
# folder $work, removed on every path, and fail, which says why with what
# the program last wrote to stderr ($work/err), so that a failure (a
# sanitizer's report among them) explains itself, and ends the test.
work="$(mktemp -d)"
fail() {
    echo "FAIL: $*" >&2
    if [[ -s "$work/err" ]]; then
        echo "--- the program's stderr:" >&2
        cat "$work/err" >&2
    fi
    exit 1
}
trap 'rm -rf "$work"' EXIT
