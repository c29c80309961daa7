#!/usr/bin/env bash
# The console twin as a user or a script meets it: arguments, output, JSON,
# exit codes, Ctrl-C. The same cases run the Linux program natively and
# sleep-accuracy-cli.exe under Wine.
# console_test.sh CASE VERSION OS PROGRAM [RUNNER-ARGS...]
set -uo pipefail

case_name="$1"
version="$2"
os_name="$3"
shift 3
cli=("$@")
here="$(dirname "$0")"
# shellcheck source=program_test_folder.sh
source "$here/program_test_folder.sh"

# Every line a user reads, on stdout and stderr, fits 80 columns.
check_width() {
    local file
    for file in "$@"; do
        # Columns are characters, not bytes: "µ" and "–" take one each.
        /usr/bin/python3 -c 'import sys
bad = [line for line in open(sys.argv[1], encoding="utf-8", newline="").read().replace("\r", "").split("\n")
       if len(line) > 80]
print("\n".join(bad))
sys.exit(1 if bad else 0)' "$file" ||
            fail "lines wider than 80 columns in $(basename "$file")"
    done
}

# Ctrl-C to the program running as $1: it ends at once, within a second,
# with status 130 ($2 names it in a failure).
interrupt_ends_at_once() {
    local pid="$1" what="$2" started ended status
    started=$(date +%s%N)
    kill -INT "$pid"
    wait "$pid"
    status=$?
    ended=$(date +%s%N)
    [[ $status -eq 130 ]] || fail "$what exit $status, expected 130"
    (( (ended - started) / 1000000 < 1000 )) || fail "$what took $(((ended - started) / 1000000)) ms to end"
}

# The program with the arguments $2..., stopped by Ctrl-C a second after it
# names the rows asked for, its screen (stdout and stderr) into $1; its
# status returned. The Windows program's Ctrl-C is typed in its console,
# which Wine gives it on a pty.
stopped_by_ctrl_c() {
    local screen="$1" status typist pid
    shift
    if [[ "$os_name" == Windows ]]; then
        rm -f "$work/keys"
        mkfifo "$work/keys"
        (
            for _ in $(seq 600); do
                grep -q "Rows asked for" "$screen" 2>/dev/null && break
                sleep 0.1
            done
            sleep 1
            printf '\003'
            sleep 30
        ) >"$work/keys" &
        typist=$!
        LC_ALL=C.UTF-8 script -qfec "$(printf '%q ' "${cli[@]}" "$@")" /dev/null <"$work/keys" >"$screen" 2>&1
        status=$?
        kill "$typist" 2>/dev/null
        return $status
    fi
    "${cli[@]}" "$@" >"$screen" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        grep -q "Rows asked for" "$screen" && break
        sleep 0.1
    done
    sleep 1
    kill -INT "$pid"
    wait "$pid"
}

# Wine writes "\r\n" where a Windows program wrote "\n" only to a console;
# to files and pipes the program's own bytes arrive.
check_six_lines() {
    local file="$1" first="${2:-1}"
    local expected=("测试1ms精度:" "  >1ms平均精度: " "测试5ms精度:" "  >5ms平均精度: " "测试50ms精度:" "  >50ms平均精度: ")
    local row=0
    while IFS= read -r line; do
        (( row < 6 )) || break
        if (( row % 2 == 0 )); then
            [[ "$line" == "${expected[row]}" ]] || fail "line $((row + first)): '$line'"
        else
            [[ "$line" =~ ^"${expected[row]}"[0-9]+([.][0-9]+)?$ ]] || fail "line $((row + first)): '$line'"
        fi
        row=$((row + 1))
    done < <(tail -n +"$first" "$file")
    (( row == 6 )) || fail "expected six lines from line $first, got: $(cat "$file")"
}

# The page or picture $1 as headless Chromium draws it, into the PNG $2, in
# a window $3 wide and $4 tall; Chromium is found on PATH or in $CHROMIUM.
render_in_chromium() {
    local browser="${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}"
    [[ -n "$browser" && -x "$browser" ]] || fail "no Chromium to render in (scripts/install-deps.sh test installs it)"
    local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --hide-scrollbars "--user-data-dir=$work/chromium"
        "--window-size=$3,$4" "--screenshot=$2")
    # Chromium will not start as root without it; users are not root.
    [[ "$(id -u)" -eq 0 ]] && flags+=(--no-sandbox)
    timeout 120 "$browser" "${flags[@]}" "file://$1" >"$work/chromium.log" 2>&1 ||
        fail "Chromium exit $? rendering $1: $(tail -5 "$work/chromium.log")"
    [[ -s "$2" ]] || fail "Chromium drew nothing for $1: $(tail -5 "$work/chromium.log")"
}

# A rendered picture is not blank: a share of it drawn, and every colour
# in $2... (hex, as the legend has them) among its pixels.
check_drawn() {
    local png="$1" drawn colours
    shift
    drawn=$(convert "$png" -alpha off -fill black +opaque white -format '%[fx:1-mean]' info:) ||
        fail "cannot read $png"
    awk -v d="$drawn" 'BEGIN { exit !(d > 0.01) }' || fail "$png is blank (drawn share $drawn)"
    colours=$(convert "$png" -alpha off -unique-colors -depth 8 txt:- | tr 'a-f' 'A-F')
    for colour in "$@"; do
        grep -q "$colour" <<<"$colours" || fail "$png lacks the colour $colour"
    done
}

# What the program wrote to stderr as one line, its wrapping undone.
said() {
    tr '\n' ' ' <"$work/err" | sed 's/  */ /g'
}

# What $1 holds besides the names $2...: temporaries and strays, one a line.
left_in() {
    local folder="$1" name keep
    shift
    for name in $(ls -A "$folder"); do
        keep=0
        for allowed in "$@"; do [[ "$name" == "$allowed" ]] && keep=1; done
        (( keep )) || echo "$name"
    done
}

# Runs "$@" as an ordinary user: as itself, or as nobody where the test
# runs as root (whose permissions no folder holds back); $work is made
# reachable for it.
as_user() {
    if [[ "$(id -u)" -eq 0 ]]; then
        chmod 755 "$work"
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}

# A private tmpfs of $2 at $1, for a full disk; only root may mount one, so
# the case is skipped (77) without.
small_tmpfs() {
    mkdir -p "$1"
    if [[ "$(id -u)" -ne 0 ]]; then
        echo "SKIP: mounting a small tmpfs needs root" >&2
        exit 77
    fi
    mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1" || fail "cannot mount a tmpfs at $1"
    trap "umount -l '$1' 2>/dev/null; rm -rf '$work'" EXIT
}

case "$case_name" in
Arguments)
    "${cli[@]}" --version >"$work/out" 2>"$work/err" || fail "--version exit $?"
    [[ "$(cat "$work/out")" == "sleep-accuracy-cli $version" ]] || fail "--version printed '$(cat "$work/out")'"
    "${cli[@]}" --help >"$work/out" || fail "--help exit $?"
    for option in --raise --runs --json; do
        grep -q -- "$option" "$work/out" || fail "--help does not mention $option"
    done
    # Its examples are of this platform: no Linux way of sleeping on Windows.
    if [[ "$os_name" == Windows ]]; then
        grep -E 'timerfd|clock_nanosleep|deadline' "$work/out" && fail "--help on Windows names a Linux way"
    fi
    # Bad arguments: status 2, nothing on stdout, one line naming the
    # argument (escaped) and one pointing to --help.
    while IFS='|' read -r shown expected; do
        printf -v argument '%b' "$shown"
        [[ "$os_name" == Windows && "$shown" == '\xff\xfe' ]] && continue
        "${cli[@]}" "$argument" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "'$shown' exit $status, expected 2"
        [[ -s "$work/out" ]] && fail "'$shown' wrote to stdout"
        [[ "$(wc -l <"$work/err")" -eq 2 ]] || fail "'$shown': not two lines: $(cat -A "$work/err")"
        grep -qF -- "$expected" "$work/err" || fail "'$shown' shown as '$(head -1 "$work/err")', expected $expected"
        grep -q "Try 'sleep-accuracy-cli --help'" "$work/err" || fail "'$shown': no pointer to --help"
        [[ "$(tr -d '\r\n' <"$work/err" | LC_ALL=C tr -d '\040-\176\200-\377' | wc -c)" -eq 0 ]] ||
            fail "'$shown': control characters reached stderr: $(cat -A "$work/err")"
    done <<'TABLE'
--bogus|unknown option '--bogus'
-x|unknown option '-x'
extra|unexpected argument 'extra'
--r|ambiguous option '--r'
--runs=0|invalid number of runs '0'
--runs=1001|invalid number of runs '1001'
--json=yes|option '--json' doesn't allow an argument
two\nlines|unexpected argument 'two\nlines'
\e[31mred|unexpected argument '\x1b[31mred'
\xff\xfe|unexpected argument '\xff\xfe'
TABLE
    # (Windows hands a program its arguments as UTF-16, so there invalid
    # UTF-8 arrives already replaced; the row is skipped below.)
    "${cli[@]}" --runs >/dev/null 2>"$work/err" && fail "--runs without a number was accepted"
    grep -q "requires an argument" "$work/err" || fail "--runs alone: $(cat "$work/err")"
    "${cli[@]}" -- extra >/dev/null 2>"$work/err"
    [[ $? -eq 2 ]] || fail "a word after -- was accepted"
    ;;
WriteError)
    # As GNU tools do: a text that cannot be written ends with the ordinary
    # failure status.
    for option in --help --version; do
        "${cli[@]}" "$option" >/dev/full 2>"$work/err"
        status=$?
        [[ $status -eq 1 ]] || fail "$option >/dev/full exit $status"
        grep -q "write error" "$work/err" || fail "$option >/dev/full said '$(cat "$work/err")'"
    done
    ;;
Run)
    for flag in "" --raise; do
        "${cli[@]}" $flag >"$work/out" 2>"$work/err" || fail "run $flag exit $?"
        [[ "$(wc -l <"$work/out")" -eq 6 ]] || fail "run $flag: not six lines: $(cat "$work/out")"
        check_six_lines "$work/out"
        # UTF-8 bytes, no byte-order mark, no CR.
        [[ "$(head -c 3 "$work/out" | od -An -tx1 | tr -d ' ')" == "e6b58b" ]] || fail "not UTF-8 from the start"
        grep -q $'\r' "$work/out" && fail "CR in the output"
        [[ -s "$work/err" ]] && fail "stderr is not a terminal, yet got '$(cat "$work/err")'"
    done
    ;;
Runs)
    "${cli[@]}" --runs 3 >"$work/out" 2>"$work/err" || fail "--runs 3 exit $?"
    # Three runs of six lines with a blank line between, then the summary.
    [[ "$(wc -l <"$work/out")" -eq $((3 * 7 + 4)) ]] || fail "--runs 3 printed: $(cat "$work/out")"
    for first in 1 8 15; do
        check_six_lines "$work/out" "$first"
    done
    [[ "$(sed -n 22p "$work/out")" == "汇总 (3次):" ]] || fail "summary header: $(sed -n 22p "$work/out")"
    for row in 1 2 3; do
        request=$(echo "1 5 50" | cut -d' ' -f$row)
        values=$(grep "^  >${request}ms平均精度: " "$work/out" | sed 's/.*: //' | sort -g | tr '\n' ' ')
        read -r low middle high <<<"$values"
        line="$(sed -n "$((22 + row))p" "$work/out")"
        [[ "$line" == "  >${request}ms 中位数 $middle 最小 $low 最大 $high" ]] ||
            fail "summary '$line' for the averages $values"
    done
    ;;
Json)
    for flag in "" --raise; do
        "${cli[@]}" --json --runs 2 $flag >"$work/out" 2>"$work/err" || fail "--json $flag exit $?"
        /usr/bin/python3 "$here/check_json.py" "$os_name" "$([[ -n $flag ]] && echo true || echo false)" 2 \
            <"$work/out" || fail "--json $flag"
    done
    ;;
Detail)
    # The context first, then the six lines as always, the table, the
    # histograms and one verdict; every line within 80 columns.
    "${cli[@]}" --detail --raise >"$work/out" 2>"$work/err" || fail "--detail exit $?"
    first=$(grep -n -m1 '^测试1ms精度:$' "$work/out" | cut -d: -f1)
    [[ -n "$first" && "$first" -gt 3 ]] || fail "no context before the six lines: $(cat "$work/out")"
    check_six_lines "$work/out" "$first"
    grep -q '^request  count     min     p50     p90     p99     max    mean  stddev  early$' "$work/out" ||
        fail "no statistics table: $(cat "$work/out")"
    grep -Eq '^  50 ms     20 +[0-9.]+ +[0-9.]+ +[0-9.]+       – ' "$work/out" || fail "the 50 ms row's p99 is not '–'"
    [[ "$(grep -c ' sleeps in buckets of ' "$work/out")" -eq 3 ]] || fail "not one histogram per row"
    verdict="$(sed -E -n '/^(Sleep\(1\)|A 1 ms sleep) lasts/,$p' "$work/out" | tr '\n' ' ' | sed 's/ $//')"
    [[ "$verdict" =~ ^(Sleep\(1\)|A\ 1\ ms\ sleep)\ lasts\ [0-9]+[.][0-9]{3}\ ms\ at\ the\ median\ and\ [0-9]+[.][0-9]{3}\ ms\ at\ p99\;\ .*\(raised.*\)[.]$ ]] ||
        fail "verdict '$verdict'"
    check_width "$work/out" "$work/err"
    # Warnings go to stderr, each from a line of its own (wrapped lines
    # indented under it).
    grep -v -e '^sleep-accuracy-cli: warning: ' -e '^  ' "$work/err" | grep -q . && fail "stderr: $(cat "$work/err")"
    "${cli[@]}" --detail --no-histogram >"$work/out" 2>"$work/err" || fail "--no-histogram exit $?"
    grep -q ' sleeps in buckets of ' "$work/out" && fail "--no-histogram showed a histogram"
    grep -q '^request  count' "$work/out" || fail "--no-histogram lost the table"
    ;;
DetailJson)
    # The samples through a symbolic link: the link stays, its target is
    # replaced whole.
    samples="$work/samples.csv"
    mkdir "$work/real"
    echo old >"$work/real/samples.csv"
    ln -s real/samples.csv "$samples"
    shown="$samples"
    [[ "$os_name" == Windows ]] && shown="Z:$samples"
    "${cli[@]}" --json --detail --runs 2 --samples "$shown" >"$work/out" 2>"$work/err" || fail "exit $?"
    [[ -s "$work/err" ]] && fail "stderr in JSON mode: $(cat "$work/err")"
    /usr/bin/python3 "$here/check_json.py" "$os_name" false 2 <"$work/out" || fail "--json --detail lost a field"
    /usr/bin/python3 "$here/check_detail_json.py" 2 "$samples" <"$work/out" || fail "--json --detail"
    [[ -L "$samples" ]] || fail "--samples renamed over the link it was given"
    ls "$work" | grep -v -e '^out$' -e '^err$' -e '^samples.csv$' -e '^real$' | grep -q . &&
        fail "left behind: $(ls "$work")"
    [[ "$(ls "$work/real")" == samples.csv ]] || fail "left behind: $(ls "$work/real")"
    ;;
SamplesUnwritable)
    # Refused before any run: one line naming the path, status 1, nothing left.
    for target in "$work/missing/samples.csv" "$work"; do
        shown="$target"
        [[ "$os_name" == Windows ]] && shown="Z:$target"
        "${cli[@]}" --samples "$shown" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 1 ]] || fail "--samples $target exit $status"
        [[ -s "$work/out" ]] && fail "--samples $target measured anyway: $(cat "$work/out")"
        # One message, wrapped within 80 columns.
        [[ "$(grep -c "^sleep-accuracy-cli: " "$work/err")" -eq 1 ]] || fail "--samples $target: $(cat "$work/err")"
        tr '\n' ' ' <"$work/err" | sed 's/  */ /g' | grep -qF "cannot write '$shown': " ||
            fail "--samples $target said '$(cat "$work/err")'"
    done
    [[ -e "$work/missing" ]] && fail "a folder was made"
    ls "$work" | grep -v -e '^out$' -e '^err$' | grep -q . && fail "left behind: $(ls "$work")"
    ;;
Thresholds)
    # A condition that holds: the whole report, then status 3; none that
    # holds: 0; one the run cannot answer: 2 before any run.
    "${cli[@]}" --fail-if 'max>0ns' >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 3 ]] || fail "--fail-if max>0ns exit $status"
    first=$(grep -n -m1 '^测试1ms精度:$' "$work/out" | cut -d: -f1)
    check_six_lines "$work/out" "$first"
    grep -q '^Thresholds: 3 of 3 checks crossed (exit status 3)$' "$work/out" || fail "no thresholds: $(cat "$work/out")"
    grep -Eq '^   50 ms  max [0-9]+[.][0-9]{3} ms: crosses max>0ms$' "$work/out" || fail "no check: $(cat "$work/out")"
    check_width "$work/out" "$work/err"
    "${cli[@]}" --fail-if 'max>3600s' --fail-if 'early>1000000' >"$work/out" 2>"$work/err" ||
        fail "--fail-if not crossed exit $?"
    grep -q '^Thresholds: none of 6 checks crossed$' "$work/out" || fail "not crossed: $(cat "$work/out")"
    "${cli[@]}" --json --fail-if 'p50>0ns' >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 3 ]] || fail "--json --fail-if exit $status"
    /usr/bin/python3 -c '
import json, sys
t = json.load(sys.stdin)["thresholds"]
assert t["crossed"] is True, t
assert [c["request_ms"] for c in t["checks"]] == [1, 5, 50], t
assert all(c["crossed"] and c["value_ms"] > 0 and c["limit_ms"] == 0 for c in t["checks"]), t
' <"$work/out" || fail "--json --fail-if: $(head -c 600 "$work/out")"
    "${cli[@]}" --fail-if '50ms:p99>1ms' >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 && ! -s "$work/out" ]] || fail "--fail-if 50ms:p99 exit $status: $(cat "$work/out")"
    grep -q "p99 needs at least 100 sleeps" "$work/err" || fail "the reason: $(cat "$work/err")"
    ;;
OwnRows)
    # Rows of one's own as asked in every view, the measuring thread on
    # CPU 0 as each sleep's CPU shows; a request finer than a mechanism
    # takes, and a list that is not one, are usage errors.
    samples="$work/own.csv"
    shown="$samples"
    mechanism=()
    if [[ "$os_name" == Windows ]]; then
        shown="Z:$samples"
        mechanism=(--mechanism waitable)
    fi
    "${cli[@]}" --sleeps 0.5:200,2.67:50 "${mechanism[@]}" --cpu 0 --json --samples "$shown" >"$work/out" 2>"$work/err" ||
        fail "--sleeps --json exit $?"
    /usr/bin/python3 - "$work/out" "$samples" <<'CHECK' || fail "--sleeps --json: $(head -c 800 "$work/out")"
import csv, json, sys
document = json.load(open(sys.argv[1]))
asked = [(0.5, 200), (2.67, 50)]
assert [(r["request_ms"], r["sleeps"]) for r in document["requests"]] == asked, document["requests"]
assert document["scheduling"]["cpu"] == 0, document["scheduling"]
(measured,) = document["mechanisms"]
rows = measured["runs"][0]["rows"]
assert [(r["request_ms"], r["sleeps"]) for r in rows] == asked, rows
for row in rows:
    samples = row["samples"]
    assert samples["count"] == row["sleeps"], samples
    # A sleep is never shorter than asked by more than the clock's step.
    assert samples["p50_ms"] >= row["request_ms"] - 0.001, samples
    assert [l["cpu"] for l in samples["longest"]] == [0, 0, 0], samples["longest"]
lines = list(csv.reader(open(sys.argv[2], newline="")))
assert lines[0] == ["mechanism", "run", "request_ms", "index", "duration_ns", "ended_ns", "cpu"], lines[0]
assert len(lines) == 251, len(lines)
assert [l[2] for l in lines[1:]] == ["0.5"] * 200 + ["2.67"] * 50
assert all(l[6] == "0" for l in lines[1:]), "a sleep woke off CPU 0"
ends = [int(l[5]) for l in lines[1:]]
assert ends == sorted(ends) and len(set(ends)) == len(ends), "the ends do not follow one another"
CHECK
    "${cli[@]}" --sleeps 2.67:100 "${mechanism[@]}" >"$work/out" 2>"$work/err" || fail "--sleeps exit $?"
    grep -q '^Rows asked for: 100 sleeps of 2.67 ms$' "$work/out" || fail "the rows asked: $(cat "$work/out")"
    grep -Eq '^2[.]67 ms    100 ' "$work/out" || fail "the row: $(cat "$work/out")"
    grep -q '平均精度' "$work/out" && fail "six lines beside rows of one's own"
    check_width "$work/out" "$work/err"
    if [[ "$os_name" == Windows ]]; then
        "${cli[@]}" --sleeps 0.5:10 >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 && ! -s "$work/out" ]] || fail "a fractional Sleep exit $status"
        tr -d '\r\n' <"$work/err" | tr -s ' ' | grep -q "finer than sleep takes (whole milliseconds); waitable" ||
            fail "the reason: $(cat "$work/err")"
        # --compare measures the ways that take it, and says Sleep cannot.
        "${cli[@]}" --compare --sleeps 0.5:20,2:20 --json >"$work/out" 2>"$work/err" ||
            fail "--compare with a fractional request exit $?"
        /usr/bin/python3 - "$work/out" <<'CHECK' || fail "--compare 0.5: $(head -c 800 "$work/out")"
import json, sys
ways = {m["name"]: m for m in json.load(open(sys.argv[1]))["mechanisms"]}
assert not ways["sleep"]["available"], ways["sleep"]
assert ways["sleep"]["reason"] == "not measured: it takes whole milliseconds, and --sleeps asks 0.5 ms", ways["sleep"]
measured = [m for m in ways.values() if m["available"]]
assert measured, ways
for way in measured:
    assert [r["request_ms"] for r in way["pooled"]] == [0.5, 2], way["pooled"]
CHECK
    fi
    # A duration that ends on time: each row's sleeps span it, and no more
    # than the sleep that reached it (and a Windows tick) beyond.
    "${cli[@]}" --duration 2s --sleeps 10,3 "${mechanism[@]}" --json >"$work/out" 2>"$work/err" ||
        fail "--duration exit $?"
    /usr/bin/python3 - "$work/out" <<'CHECK' || fail "--duration: $(head -c 800 "$work/out")"
import json, sys
d = json.load(open(sys.argv[1]))
rows = d["mechanisms"][0]["runs"][0]["rows"]
assert [r["request_ms"] for r in rows] == [10, 3], rows
for row in rows:
    spent = row["samples"]["fine_elapsed_ns"] / 1e9
    assert 2.0 <= spent < 2.0 + row["request_ms"] / 1000 + 0.05, (row["request_ms"], spent)
assert [r["duration_s"] for r in d["requests"]] == [2, 2], d["requests"]
CHECK
    "${cli[@]}" --sleeps 1:0 >"$work/out" 2>"$work/err"
    [[ $? -eq 2 ]] || fail "--sleeps 1:0 accepted"
    grep -q "invalid --sleeps '1:0'" "$work/err" || fail "the reason: $(cat "$work/err")"
    ;;
LongRow)
    # A row past the sleeps a row keeps is tallied, says so, still streams
    # every sleep to the samples file, in order, and is drawn. Linux: 10 µs
    # sleeps with a slack of 1 ns, so that 60000 take a second or two.
    "${cli[@]}" --sleeps 0.01:60000 --slack 1 --json --samples "$work/long.csv" --plot "$work/long.svg" \
        --html "$work/long.html" >"$work/out" 2>"$work/err" || fail "a long row exit $?"
    # Its picture is drawn from the tally and the bins it kept as it went.
    /usr/bin/python3 "$here/check_pictures.py" "$work/long.svg" "$work/long.html" "$work/out" ||
        fail "a long row's picture"
    /usr/bin/python3 - "$work/out" "$work/long.csv" <<'CHECK' || fail "a long row: $(head -c 800 "$work/out")"
import csv, json, sys
document = json.load(open(sys.argv[1]))
samples = document["mechanisms"][0]["runs"][0]["rows"][0]["samples"]
assert samples["count"] == 60000, samples["count"]
assert samples["figured_from"] == "tally" and "0.05 %" in samples["tally_precision"], samples
assert samples["min_ms"] <= samples["p50_ms"] <= samples["p99_ms"] <= samples["max_ms"], samples
lines = list(csv.reader(open(sys.argv[2], newline="")))
assert len(lines) == 60001, len(lines)
assert [int(l[3]) for l in lines[1:]] == list(range(1, 60001)), "the sleeps out of order"
durations = sorted(int(l[4]) for l in lines[1:])
# The tally's median is the sleeps' own within its precision.
median = durations[30000 - 1] / 1e6
assert abs(samples["p50_ms"] - median) <= max(0.0005, median * 0.0005), (samples["p50_ms"], median)
assert samples["max_ms"] == durations[-1] / 1e6, "the longest is exact"
CHECK
    "${cli[@]}" --sleeps 0.01:60000 --slack 1 >"$work/out" 2>"$work/err" || fail "a long row's text exit $?"
    tr '\n' ' ' <"$work/out" | grep -q "Tallied, not kept (more than 50000 sleeps asked of a run): 0.01 ms" ||
        fail "no word of the tally: $(cat "$work/out")"
    ;;
LateCause)
    # Beside stress-ng on every CPU the measuring thread waits for one, and
    # the reading of why the sleeps were late says so; idle, it waits less.
    # Against the idle run, not alone: on a shared machine other work may
    # make an idle run wait too, and the reading would rightly say so.
    # The program runs at nice 19 beside it: a scheduler that favours a woken
    # sleeper may otherwise let the load cost it nothing, which it would
    # then rightly report.
    command -v stress-ng >/dev/null || fail "stress-ng is missing: run scripts/install-deps.sh test"
    stress-ng --cpu "$(nproc)" --timeout 60s --quiet &
    stress=$!
    trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null; rm -rf "$work"' EXIT
    sleep 1
    nice -n 19 "${cli[@]}" --sleeps 1:500 --json >"$work/loaded" 2>"$work/err" || fail "beside stress-ng exit $?"
    kill "$stress"
    wait "$stress" 2>/dev/null
    trap 'rm -rf "$work"' EXIT
    "${cli[@]}" --sleeps 1:500 --json >"$work/idle" 2>"$work/err" || fail "idle exit $?"
    /usr/bin/python3 - "$work/loaded" "$work/idle" <<'CHECK' || fail "the readings: $(head -c 600 "$work/loaded")"
import json, sys
def late(path):
    return json.load(open(path))["mechanisms"][0]["runs"][0]["rows"][0]["samples"]["late"]
loaded, idle = late(sys.argv[1]), late(sys.argv[2])
# The waits are there with their figure; on a VM under such a load the
# hypervisor's steal may be the larger share, and then comes first.
kinds = [share["kind"] for share in loaded["accounted_for"]]
assert loaded["cause"] == kinds[0] and kinds[0] in ("waiting", "steal") and "waiting" in kinds[:2], loaded
assert loaded["waited_for_cpu_ms"] >= 1 and "waiting for a CPU" in loaded["reading"], loaded
assert idle["waited_for_cpu_ms"] is not None and idle["late_ms"] > 0, idle
assert loaded["waited_for_cpu_ms"] > idle["waited_for_cpu_ms"], (loaded, idle)
# Every share with its figure, largest first, the rest what they leave;
# the slack (50 us by default) among them.
for late in (loaded, idle):
    shares = late["accounted_for"]
    assert [s["ms"] for s in shares] == sorted((s["ms"] for s in shares), reverse=True), late
    assert "slack" in [s["kind"] for s in shares], late
    assert abs(late["unexplained_ms"] - max(0, late["late_ms"] - sum(s["ms"] for s in shares))) < 1e-5, late
    assert ("%.3f ms left unexplained" % late["unexplained_ms"] in late["reading"]) == (late["unexplained_ms"] > 0), late
CHECK
    ;;
Cpus)
    # A thread per CPU listed, each sleep waking on its thread's CPU, in
    # every view; beside a load, in step; a CPU it may not use refused
    # before any run.
    "${cli[@]}" --cpus 0,1 --sleeps 1:200 --samples "$work/samples.csv" --metrics "$work/metrics.prom" --json \
        --plot "$work/cpus.svg" >"$work/out" 2>"$work/err" || fail "--cpus 0,1 exit $?"
    /usr/bin/python3 "$here/check_layout.py" "$work/cpus.svg" "$work/out" "$work" ||
        fail "the CPUs' picture as Chromium lays it out"
    /usr/bin/python3 - "$work/out" "$work/samples.csv" "$work/metrics.prom" <<'PYTHON' || fail "--cpus 0,1 views"
import csv, json, re, sys
d = json.load(open(sys.argv[1]))
c = d["cpus"]
assert c["measured"] == [0, 1], c["measured"]
assert [e["cpu"] for e in c["each"]] == [0, 1], c["each"]
windows = d["platform"]["os"] == "Windows"
# Each row's busy and steal shares are of its own CPU where the system says.
assert c["cpu_time_of"] == ("system" if windows else "cpu"), c["cpu_time_of"]
for e in c["each"]:
    assert [r["cpu"] for r in e["pooled"]] == [e["cpu"]], e["pooled"]
    # What the system says of it: its group on Windows, isolation on Linux.
    assert (e["processor_group"] == 0) if windows else isinstance(e["isolated"], bool), e
    assert e["smt_siblings"] is None or e["cpu"] in e["smt_siblings"], e
    assert e["pooled"][0]["samples"]["count"] == 200, e["pooled"][0]
assert [v["request_ms"] for v in c["verdicts"]] == [1], c["verdicts"]
# The top level's runs and verdicts are the first CPU's, and say so.
for e in c["each"]:
    assert all(r["cpu"] == e["cpu"] for run in e["runs"] for r in run["rows"]), e["runs"]
assert all(r["cpu"] == 0 for run in d["runs"] for r in run["rows"]), d["runs"]
assert [v["cpu"] for v in d["verdicts"]] == [0], d["verdicts"]
rows = list(csv.DictReader(open(sys.argv[2])))
assert len(rows) == 400, len(rows)
for row in rows:
    assert row["thread_cpu"] == row["cpu"], row
assert sorted({row["thread_cpu"] for row in rows}) == ["0", "1"]
metrics = open(sys.argv[3]).read()
for cpu in ("0", "1"):
    assert re.search(r'_count\{mechanism="sleep",request="0.001",cpu="%s"\} 200' % cpu, metrics), metrics
PYTHON
    "${cli[@]}" --cpus 0,1 --sleeps 1:200 >"$work/out" 2>"$work/err" || fail "--cpus 0,1 text exit $?"
    grep -Eq '^   1 ms    1    200 ' "$work/out" || fail "no line for CPU 1: $(cat "$work/out")"
    if [[ "$os_name" == Linux ]]; then
        # Whatever a CPU's reading names, a share of time is its CPU's own.
        tr '\n' ' ' <"$work/out" | tr -s ' ' | grep -q "of the system's CPU time" &&
            fail "a CPU's reading is of the system's time: $(cat "$work/out")"
    fi
    tr '\n' ' ' <"$work/out" | grep -q "Across 2 CPUs at once, 1 ms sleeps: " || fail "no verdict: $(cat "$work/out")"
    check_width "$work/out" "$work/err"
    cpus=$(nproc --all)
    # The load needs a CPU this program may use besides the two measuring
    # (under taskset -c 0,1 there is none).
    if (( $(nproc) > 2 )); then
        # Beside a load on the CPUs left free, every CPU's idle and loaded
        # turns in step: no idle sleep of one CPU while another's is loaded.
        "${cli[@]}" --cpus 0,1 --load 1 --sleeps 1:200 --samples "$work/samples.csv" --json >"$work/out" \
            2>"$work/err" || fail "--cpus 0,1 --load 1 exit $?"
        /usr/bin/python3 - "$work/out" "$work/samples.csv" <<'PYTHON' || fail "--cpus 0,1 --load 1"
import csv, json, os, sys
d = json.load(open(sys.argv[1]))
# On the CPUs it may use but the two measuring, one CPU or a list.
free = sorted(os.sched_getaffinity(0) - {0, 1})
ranges = []
for cpu in free:
    if ranges and ranges[-1][1] == cpu - 1:
        ranges[-1][1] = cpu
    else:
        ranges.append([cpu, cpu])
listed = ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges)
where = d["load"]["where"]
assert where == ("on CPU " if len(free) == 1 else "on CPUs ") + listed, where
assert sorted((e["cpu"], e["mechanism"]) for e in d["cpus"]["each"]) == [
    (0, "sleep"), (0, "sleep-loaded"), (1, "sleep"), (1, "sleep-loaded")], d["cpus"]["each"]
spans = sorted((int(r["ended_ns"]) - int(r["duration_ns"]), int(r["ended_ns"]), r["mechanism"], r["thread_cpu"])
               for r in csv.DictReader(open(sys.argv[2])))
assert len(spans) == 800, len(spans)
latest = {}
for began, ended, way, cpu in spans:
    for other, end in latest.items():
        assert other == way or began >= end, "CPU %s slept %s while a %s sleep went on" % (cpu, way, other)
    latest[way] = max(latest.get(way, 0), ended)
PYTHON
    fi
    "${cli[@]}" --cpus "0,$cpus" --sleeps 1:10 >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 1 && ! -s "$work/out" ]] || fail "--cpus 0,$cpus of $cpus exit $status"
    said | grep -q "CPU $cpus is not one this program may run on" || fail "the reason: $(cat "$work/err")"
    if [[ "$os_name" == Linux ]]; then
        # One CPU K busy beside a measurement at nice 19 (at the hog's own
        # nice the sleeper preempts it). How much the hog delays K's sleeps
        # differs from machine to machine (here often not at all), so what is
        # checked is that the verdict is the tail test's as its own figures
        # show it; whether a hogged CPU is named is measured on recordings
        # (ConsoleTwin.Recordings) and by make bench.
        usable=$(taskset -pc $$ | sed 's/.*: //')
        k=$(/usr/bin/python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
        (( k > 0 )) || { echo "one CPU only ($usable): nothing to compare"; exit 0; }
        taskset -c "$k" stress-ng --cpu 1 --timeout 120 --quiet &
        hog=$!
        trap 'kill $hog 2>/dev/null; wait $hog 2>/dev/null; rm -rf "$work"' EXIT
        sleep 1
        nice -n 19 "${cli[@]}" --cpus all --sleeps 1:1000 --json >"$work/hogged" 2>"$work/err" ||
            fail "--cpus all beside stress-ng exit $?"
        kill $hog
        wait $hog 2>/dev/null
        "${cli[@]}" --cpus all --sleeps 1:1000 --json >"$work/idle" 2>"$work/err" || fail "--cpus all exit $?"
        for run in hogged idle; do
            /usr/bin/python3 - "$work/$run" <<'PYTHON' || fail "the $run CPUs' verdict against its own figures"
import json, statistics, sys
d = json.load(open(sys.argv[1]))
verdict = d["cpus"]["verdicts"][0]
cpus = verdict["cpus"]
late = {c["cpu"]: c["p99_ms"] - 1 for c in cpus}
for c in cpus:
    others = statistics.median_low(sorted(v for k, v in late.items() if k != c["cpu"]))
    floor = 0.01
    tail = c["p99_tail"]
    assert tail is not None and tail["sleeps"] == 1000, c
    assert tail["reference_sleeps"] % 1000 == 0 and tail["reference_sleeps"] >= 1000 * (len(cpus) // 2), c
    doubled = max(late[c["cpu"]], floor) >= 2 * max(others, floor)
    assert tail["lateness_doubled"] == doubled, (c, others)
    # Counted beyond twice the others' lateness, or half its own.
    beyond = 1 + max(2 * max(others, floor), max(late[c["cpu"]], floor) / 2)
    assert abs(tail["beyond_ms"] - beyond) < 2e-6, (tail, beyond)
    called = doubled and tail["p_value"] < 0.05 / len(cpus)
    assert (c["p99"] == "worse") == called, c
    # Its tail is not called worse within 1.25 times the others' lateness;
    # a CPU is named by its tail, or by its median with its tail not better.
    if late[c["cpu"]] <= 1.25 * others:
        assert c["p99"] != "worse", ("p99 worse within 1.25 times the others' lateness", c, others)
    assert c["worse"] == (c["p99"] == "worse" or (c["p50"] == "worse" and c["p99"] != "better")), c
assert verdict["worse"] == [c["cpu"] for c in cpus if c["worse"]], verdict
for c in cpus:
    assert (("CPU %d " % c["cpu"]) in verdict["reading"]) == c["worse"] or not verdict["worse"], verdict["reading"]
PYTHON
        done
    fi
    ;;
Scheduling)
    # What the system refuses ends the program with status 1 and what it
    # needs, before any run; what it grants is measured and reported.
    cpus=$(nproc --all)
    if [[ "$os_name" == Linux ]]; then
        # Without the capabilities and limits that would grant them.
        deny=(prlimit --rtprio=0 --nice=0 --memlock=0 --)
        [[ "$(id -u)" -eq 0 ]] && deny+=(setpriv --bounding-set=-sys_nice,-ipc_lock --)
        while IFS='|' read -r option reason; do
            # AddressSanitizer makes mlockall a no-op that succeeds.
            [[ "$option" == --lock-memory && -n "${ASAN_OPTIONS:-}" ]] && continue
            read -ra arguments <<<"$option"
            "${deny[@]}" "${cli[@]}" "${arguments[@]}" >"$work/out" 2>"$work/err"
            status=$?
            [[ $status -eq 1 ]] || fail "$option without privileges exit $status"
            [[ -s "$work/out" ]] && fail "$option measured anyway: $(cat "$work/out")"
            tr -d '\n' <"$work/err" | tr -s ' ' | grep -qF -- "$reason" || fail "$option: $(cat "$work/err")"
            # Root without the capability is told what it lacks, not to be root.
            if [[ "$(id -u)" -eq 0 ]]; then
                said_here=$(tr '\n' ' ' <"$work/err" | tr -s ' ')
                [[ "$said_here" == *"lacks though it runs as root"* && "$said_here" != *"run it as root"* ]] ||
                    fail "$option as root: $said_here"
            fi
            check_width "$work/err"
        done <<'TABLE'
--priority realtime|(SCHED_FIFO 80) was refused (Operation not permitted): it needs CAP_SYS_NICE
--priority high|(nice -10) was refused (Permission denied): it needs CAP_SYS_NICE
--lock-memory|--lock-memory (mlockall) was refused
TABLE
        granted=(--priority realtime --lock-memory)
        policy=SCHED_FIFO
    else
        # Wine grants the realtime class to anyone, as Windows does an administrator.
        granted=(--priority realtime)
        policy=REALTIME_PRIORITY_CLASS
    fi
    "${cli[@]}" --cpu "$cpus" --sleeps 1:10 >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 1 && ! -s "$work/out" ]] || fail "--cpu $cpus of $cpus exit $status"
    grep -q "CPU $cpus is not one this program may run on" "$work/err" || fail "the reason: $(cat "$work/err")"
    if [[ "$os_name" == Windows || "$(id -u)" -eq 0 ]]; then
        "${cli[@]}" "${granted[@]}" --sleeps 1:100 --json >"$work/out" 2>"$work/err" || fail "${granted[*]} exit $?"
        /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
s = d["scheduling"]
assert s["priority"].startswith(sys.argv[1]), s
assert s["memory_locked"] is (sys.argv[1] == "SCHED_FIFO"), s
if sys.argv[1] == "SCHED_FIFO":
    assert d["clock"]["scheduling_policy"] == "SCHED_FIFO", d["clock"]
' "$policy" <"$work/out" || fail "${granted[*]}: $(head -c 800 "$work/out")"
    fi
    ;;
Load)
    # Each way idle, then beside a busy thread on every other CPU; the
    # threads end with the loaded runs, and the system shows busy there.
    mechanism=()
    [[ "$os_name" == Windows ]] && mechanism=(--mechanism waitable)
    "${cli[@]}" --load all --sleeps 2:200 "${mechanism[@]}" --json >"$work/out" 2>"$work/err" ||
        fail "--load all exit $?"
    /usr/bin/python3 - "$work/out" <<'CHECK' || fail "--load --json: $(head -c 1200 "$work/out")"
import json, sys
d = json.load(open(sys.argv[1]))
cpus, usable = d["platform"]["cpus"], d["platform"]["usable_cpus"]
assert 1 <= usable <= cpus, d["platform"]
threads = d["load"]["threads"]
assert threads == max(1, usable - 1), (d["load"], d["platform"])
names = [m["name"] for m in d["mechanisms"]]
assert len(names) == 2 and names[1] == names[0] + "-loaded", names
idle, loaded = (m["runs"][0]["rows"][0]["samples"] for m in d["mechanisms"])
assert idle["count"] == loaded["count"] == 200, (idle["count"], loaded["count"])
(row,) = d["load"]["rows"]
assert row["mechanism"] == names[1] and row["request_ms"] == 2, row
assert row["verdict"] in ("better", "worse", "mixed", "no meaningful difference"), row
assert row["then_p50_ms"] == idle["p50_ms"] and row["p50_ms"] == loaded["p50_ms"], (row, idle, loaded)
summary = d["load"]["summary"]
assert summary["compared"] == 1 and summary[{"no meaningful difference": "no_difference"}.get(row["verdict"],
       row["verdict"])] == 1, summary
if loaded["system_busy_share"] is not None:
    # Every other CPU it may use spun: at least that share of the system's
    # was busy, less the steps of the system's CPU clock.
    assert loaded["system_busy_share"] >= 0.8 * threads / cpus, loaded["system_busy_share"]
CHECK
    # Left two CPUs of several, as taskset or a container's cpuset leaves
    # it, the program says so, and all its load goes beside the measuring
    # one on the other: none on CPUs it was not given.
    read -r first second _ < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
    if [[ -n "$second" && "$(nproc --all)" -gt 2 ]] && command -v taskset >/dev/null; then
        taskset -c "$first,$second" "${cli[@]}" --load all --cpu "$first" --sleeps 1:20 "${mechanism[@]}" \
            --detail >"$work/out" 2>"$work/err" || fail "--load all within two CPUs exit $?"
        grep -q "CPUs (this program may use 2)" "$work/out" || fail "no CPUs it may use: $(cat "$work/out")"
        grep -q "^Load: 1 busy thread, on CPU $second\b" "$work/out" || fail "the load's place: $(cat "$work/out")"
    fi
    "${cli[@]}" --load 2 --sleeps 1:50 "${mechanism[@]}" >"$work/out" 2>"$work/err" || fail "--load 2 exit $?"
    grep -q '^Load: 2 busy threads, placed by the system' "$work/out" || fail "no load line: $(cat "$work/out")"
    tr '\n' ' ' <"$work/out" | sed 's/  */ /g' | grep -Eq 'Beside 2 busy threads, against idle, of 1 compared row: 1 (worse beyond the noise|mixed|better beyond the noise) [(]1 ms [a-z-]+-loaded[)][.]|Beside 2 busy threads, against idle, of 1 compared row: 1 within the noise[.]' ||
        fail "no verdict on the load: $(cat "$work/out")"
    check_width "$work/out" "$work/err"
    ;;
Baseline)
    # A measurement kept and compared with. Against a baseline no run can
    # match (every sleep exactly its request) --max-regression ends with
    # status 3 after the whole report; against one every run beats (each
    # sleep a second longer) it passes; a damaged one is refused.
    kept="$work/kept.txt"
    shown="$kept"
    [[ "$os_name" == Windows ]] && shown="Z:$kept"
    "${cli[@]}" --save-baseline "$shown" >"$work/out" 2>"$work/err" || fail "--save-baseline exit $?"
    [[ "$(head -1 "$kept")" == "sleep-accuracy-baseline 4" ]] || fail "not a baseline: $(head -3 "$kept")"
    "${cli[@]}" --baseline "$shown" >"$work/out" 2>"$work/err" || fail "--baseline exit $?"
    [[ "$(grep -c '^[0-9]* ms sleep: p50 ' "$work/out")" -eq 3 ]] || fail "not three rows: $(cat "$work/out")"
    check_width "$work/out" "$work/err"
    /usr/bin/python3 - "$kept" "$work" <<'PYTHON' || fail "could not make the test's baselines"
import sys
kept, work = sys.argv[1], sys.argv[2]
lines = open(kept).read().split("\n")
for name, extra in (("perfect", 0), ("slow", 1000000000)):
    out, request = [], 0
    for line in lines:
        if line.startswith("row "):
            request = int(line.split()[2]) * 1000000
        elif line.isdigit():
            line = str(request + extra)
        out.append(line)
    open("%s/%s.txt" % (work, name), "w").write("\n".join(out))
PYTHON
    for name in perfect slow; do
        shown="$work/$name.txt"
        [[ "$os_name" == Windows ]] && shown="Z:$work/$name.txt"
        "${cli[@]}" --baseline "$shown" --max-regression 1% >"$work/out" 2>"$work/err"
        status=$?
        if [[ $name == perfect ]]; then
            [[ $status -eq 3 ]] || fail "against a perfect baseline exit $status"
            grep -q '^  >50ms平均精度: ' "$work/out" || fail "the report is not whole"
            tr '\n' ' ' <"$work/out" | sed 's/  */ /g' |
                grep -q '1 ms sleep: .*: worse, by more than --max-regression 1.00 %' ||
                fail "not worse: $(cat "$work/out")"
        else
            [[ $status -eq 0 ]] || fail "against a slow baseline exit $status"
            # The 50 ms row's 20 sleeps make too few blocks to tell.
            [[ "$(tr '\n' ' ' <"$work/out" | sed 's/  */ /g' | grep -o ': better' | wc -l)" -eq 2 ]] ||
                fail "not better: $(cat "$work/out")"
            tr '\n' ' ' <"$work/out" | sed 's/  */ /g' |
                grep -q 'Against the baseline, of 3 compared rows: 2 better beyond the noise (1 ms sleep and 5 ms sleep) and 1 that cannot tell (50 ms sleep)[.]' ||
                fail "no summary: $(cat "$work/out")"
        fi
    done
    "${cli[@]}" --json --baseline "$shown" >"$work/out" 2>"$work/err" || fail "--json --baseline exit $?"
    /usr/bin/python3 -c '
import json, sys
b = json.load(sys.stdin)["baseline"]
assert [r["verdict"] for r in b["rows"]] == ["better", "better", "cannot tell"], b
assert all(r["p50_change"]["shift_ms"] < 0 and r["p50_change"]["call"] == "better" for r in b["rows"][:2]), b
assert b["rows"][2]["p50_change"]["blocks"] == [4, 4] and b["rows"][2]["p50_change"]["call"] == "cannot tell", b
assert b["regressed"] is False and b["not_in_baseline"] == [] and b["only_in_baseline"] == [], b
assert b["summary"] == {"compared": 3, "worse": 0, "mixed": 0, "better": 2, "cannot_tell": 1, "no_difference": 0,
                        "regressed": 0, "not_compared": 0}, b["summary"]
' <"$work/out" || fail "--json --baseline: $(head -c 600 "$work/out")"
    head -c 300 "$kept" >"$work/damaged.txt"
    shown="$work/damaged.txt"
    [[ "$os_name" == Windows ]] && shown="Z:$work/damaged.txt"
    "${cli[@]}" --baseline "$shown" >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 && ! -s "$work/out" ]] || fail "a damaged baseline: exit $status"
    grep -q "baseline '.*damaged.txt': line [0-9]*: " "$work/err" || fail "no line and reason: $(cat "$work/err")"
    ;;
Metrics)
    # The metrics file as a monitoring system reads it: promtool's own
    # check, then its figures against the samples of the same run.
    metrics="$work/sleep_accuracy.prom"
    samples="$work/samples.csv"
    shown_metrics="$metrics" shown_samples="$samples"
    [[ "$os_name" == Windows ]] && shown_metrics="Z:$metrics" shown_samples="Z:$samples"
    "${cli[@]}" --metrics "$shown_metrics" --samples "$shown_samples" >"$work/out" 2>"$work/err" || fail "exit $?"
    check_six_lines "$work/out"
    promtool check metrics <"$metrics" >"$work/promtool" 2>&1 || fail "promtool: $(cat "$work/promtool")"
    /usr/bin/python3 "$here/check_metrics.py" "$metrics" "$samples" || fail "--metrics against --samples"
    grep -q "^sleep_accuracy_info{version=\"$version\",os=\"$os_name\"," "$metrics" || fail "no info: $(grep info "$metrics")"
    "${cli[@]}" --compare --metrics "$shown_metrics" --samples "$shown_samples" >"$work/out" 2>"$work/err" ||
        fail "--compare exit $?"
    promtool check metrics <"$metrics" >"$work/promtool" 2>&1 || fail "promtool --compare: $(cat "$work/promtool")"
    /usr/bin/python3 "$here/check_metrics.py" "$metrics" "$samples" || fail "--compare --metrics against --samples"
    ls "$work" | grep -v -e '^out$' -e '^err$' -e '^promtool$' -e '^samples.csv$' -e '^sleep_accuracy.prom$' | grep -q . &&
        fail "left behind: $(ls "$work")"
    ;;
Pictures)
    # The picture and the page as a user opens them: well-formed, the same
    # figures as the JSON of the same run, then drawn by a real browser.
    plot="$work/sleeps.svg" page="$work/report.html"
    shown_plot="$plot" shown_page="$page"
    [[ "$os_name" == Windows ]] && shown_plot="Z:$plot" shown_page="Z:$page"
    # A short row too, whose every sleep must show as a mark of its own.
    "${cli[@]}" --sleeps 1:800,2:300,20:15 --runs 2 --compare --json --plot "$shown_plot" --html "$shown_page" \
        >"$work/out.json" 2>"$work/err" || fail "exit $?"
    /usr/bin/python3 "$here/check_pictures.py" "$plot" "$page" "$work/out.json" || fail "the picture or the page"
    /usr/bin/python3 "$here/check_layout.py" "$plot" "$work/out.json" "$work" || fail "the picture as Chromium lays it out"
    colours=$(grep -o 'data-way="[^"]*" stroke="#[0-9A-F]*"' "$plot" | sort -u | sed 's/.*stroke="//; s/"$//')
    [[ -n "$colours" ]] || fail "no colours in the legend"
    render_in_chromium "$plot" "$work/plot.png" 800 1300
    check_drawn "$work/plot.png" $colours
    render_in_chromium "$page" "$work/page.png" 1000 5000
    check_drawn "$work/page.png" $colours
    # Every CPU at once, each way on each: the same three parts for each
    # request, the sleeps in order in a panel for each CPU.
    "${cli[@]}" --cpus 0,1 --compare --sleeps 1:300,20:15 --json --plot "$shown_plot" --html "$shown_page" \
        >"$work/out.json" 2>"$work/err" || fail "--cpus exit $?"
    /usr/bin/python3 "$here/check_pictures.py" "$plot" "$page" "$work/out.json" || fail "the CPUs' picture or page"
    /usr/bin/python3 "$here/check_layout.py" "$plot" "$work/out.json" "$work" ||
        fail "the CPUs' picture as Chromium lays it out"
    # Stopped by Ctrl-C in its first row: the page says so as the text does,
    # and so does the picture, with how many of the sleeps asked of the row
    # were made, as many as the tables count, and the row never reached.
    rm -f "$plot" "$page"
    stopped_by_ctrl_c "$work/screen" --sleeps 1:100000,5:10 --no-histogram --plot "$shown_plot" --html "$shown_page"
    status=$?
    [[ $status -eq 130 ]] || fail "the stopped run exit $status: $(tail -5 "$work/screen")"
    /usr/bin/python3 - "$plot" "$page" "$work/screen" <<'CHECK' || fail "the stopped run's picture or page"
import re, sys
import xml.etree.ElementTree as ElementTree
svg = ElementTree.parse(sys.argv[1]).getroot()
page = ElementTree.parse(sys.argv[2]).getroot()
screen = " ".join(open(sys.argv[3], encoding="utf-8", errors="replace").read().replace("\r", "").split())
stopped = "Stopped early by Ctrl-C: what follows is of the sleeps made until then"
assert stopped + " (the rows show how many)." in screen, screen[-2000:]
texts = ["".join(t.itertext()) for t in svg.iter("{http://www.w3.org/2000/svg}text")]
page_text = " ".join(" ".join(page.itertext()).split())
# The page: the stop and the rows asked for, as the text says them.
for said in (stopped + " (the rows show how many).", "Rows asked for: 100000 sleeps of 1 ms, 10 of 5 ms"):
    assert said in page_text and said in screen, said
# The count of the 1 ms row, as the text and the page's table give it.
counted = re.search(r" 1 ms +([0-9]+) +[0-9.]+ ", screen)
assert counted, screen[-2000:]
made = int(counted.group(1))
assert 0 < made < 100000, made
cells = [["".join(c.itertext()) for c in row] for row in page.iter("{http://www.w3.org/1999/xhtml}tr")]
assert ["1 ms", str(made)] in [row[:2] for row in cells], cells
assert not any(row[0] == "5 ms" for row in cells), cells
# The picture: the stop first, the row never reached, how many were made.
assert stopped + "; not reached: 5 ms." in texts, texts
assert "stopped early: %d of 100000 sleeps made" % made in texts, (made, texts)
groups = [g.get("data-request-ms") for g in svg.iter("{http://www.w3.org/2000/svg}g") if g.get("class") == "request"]
assert groups == ["1"], groups
CHECK
    ;;
Markdown)
    # The Markdown table as it is pasted: a pipe table whose every figure is
    # the JSON's of the same run.
    table="$work/stats.md"
    shown_table="$table"
    [[ "$os_name" == Windows ]] && shown_table="Z:$table"
    "${cli[@]}" --sleeps 1:300,2:100 --compare --json --markdown "$shown_table" >"$work/out.json" 2>"$work/err" ||
        fail "exit $?"
    /usr/bin/python3 "$here/check_markdown.py" "$table" "$work/out.json" >"$work/check" 2>&1 ||
        fail "the table against the JSON: $(cat "$work/check")"
    # Every CPU's ways, each line named by its CPU.
    "${cli[@]}" --cpus 0,1 --sleeps 1:200 --compare --json --markdown "$shown_table" >"$work/out.json" 2>"$work/err" ||
        fail "--cpus exit $?"
    /usr/bin/python3 "$here/check_markdown.py" "$table" "$work/out.json" >"$work/check" 2>&1 ||
        fail "the CPUs' table against the JSON: $(cat "$work/check")"
    ;;
Compare)
    # Every mechanism this system has, side by side: each one's six lines
    # under its name, the table, one verdict; then the same as JSON.
    "${cli[@]}" --compare >"$work/out" 2>"$work/err" || fail "--compare exit $?"
    [[ "$(grep -c '^== [a-z-]*: .* ==$' "$work/out")" -ge 2 ]] || fail "no mechanism headings: $(cat "$work/out")"
    first=$(grep -n -m1 '^测试1ms精度:$' "$work/out" | cut -d: -f1)
    check_six_lines "$work/out" "$first"
    grep -q '^request  mechanism             p50      p99      max     mean  early$' "$work/out" || fail "no table"
    # At most one closest mechanism per request: only beyond the noise.
    [[ "$(grep -c '  [*]$' "$work/out")" -le 3 ]] || fail "more than one closest per request: $(cat "$work/out")"
    verdict="$(sed -n '/^For 1 ms waits /,$p' "$work/out" | tr '\n' ' ')"
    [[ "$verdict" =~ ^For\ 1\ ms\ waits\ .*(is\ closest\ here:|beyond\ the\ noise:|the\ shorter\ tail).*[.]\ $ ]] ||
        fail "verdict '$verdict'"
    check_width "$work/out" "$work/err"
    "${cli[@]}" --compare --json >"$work/out" 2>"$work/err" || fail "--compare --json exit $?"
    /usr/bin/python3 "$here/check_compare_json.py" "$os_name" back-to-back <"$work/out" || fail "--compare --json"
    ;;
RandomPhase)
    # One mechanism at random phase: no six lines (their tick averages would
    # count the gaps), the phase said, the gaps kept out of each sleep.
    "${cli[@]}" --phase random --detail --no-histogram >"$work/out" 2>"$work/err" || fail "--phase random exit $?"
    grep -q '平均精度' "$work/out" && fail "the six lines at random phase: $(cat "$work/out")"
    grep -q '^Phase: random, a gap of up to ' "$work/out" || fail "the phase is not said: $(cat "$work/out")"
    check_width "$work/out" "$work/err"
    grep -q '^request  count' "$work/out" || fail "no statistics at random phase"
    grep -q '^request  tick average' "$work/out" && fail "averages that count the gaps: $(cat "$work/out")"
    "${cli[@]}" --phase random --compare --json >"$work/out" 2>"$work/err" || fail "--phase random --json exit $?"
    /usr/bin/python3 "$here/check_compare_json.py" "$os_name" random <"$work/out" || fail "--phase random --json"
    ;;
CompareErrors)
    # Each refused before anything is measured: status 2, one line naming it.
    if [[ "$os_name" == Linux ]]; then
        other=waitable foreign=--resolution foreign_value=0.5
    else
        other=timerfd foreign=--slack foreign_value=1
    fi
    while IFS='|' read -r arguments expected; do
        eval "set -- $arguments"
        "${cli[@]}" "$@" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "'$arguments' exit $status, expected 2"
        [[ -s "$work/out" ]] && fail "'$arguments' measured anyway"
        grep -qF -- "$expected" "$work/err" || fail "'$arguments' said '$(head -1 "$work/err")', expected $expected"
    done <<TABLE
--mechanism bogus|unknown mechanism 'bogus' on this platform
--mechanism sleep,$other|unknown mechanism '$other' on this platform
--phase sideways|invalid phase 'sideways'
--mechanism sleep,sleep|mechanism 'sleep' is named twice
--compare --mechanism sleep|--compare and --mechanism both choose the mechanisms
--resolution fast|invalid resolution 'fast'
--slack many|invalid timer slack 'many'
$foreign $foreign_value|$foreign is for
TABLE
    if [[ "$os_name" == Windows ]]; then
        # Finer than any Windows timer offers (Wine's finest is 1 ms).
        "${cli[@]}" --resolution 0.0001 >"$work/out" 2>"$work/err"
        [[ $? -eq 2 ]] || fail "--resolution 0.0001 was accepted"
        grep -q "is outside what this system offers" "$work/err" || fail "--resolution 0.0001: $(cat "$work/err")"
    fi
    ;;
TimerSetting)
    # Two requests for one setting are refused before any run.
    conflict=(--raise --slack 100000)
    [[ "$os_name" == Windows ]] && conflict=(--raise --resolution 1)
    "${cli[@]}" "${conflict[@]}" >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 && ! -s "$work/out" ]] || fail "${conflict[*]} exit $status: $(cat "$work/out")"
    grep -q -- "--raise and --" "$work/err" || fail "${conflict[*]} said '$(cat "$work/err")'"
    # The setting asked for holds during the run and is said and undone.
    if [[ "$os_name" == Linux ]]; then
        "${cli[@]}" --slack 1 --detail >"$work/out" 2>"$work/err" || fail "--slack 1 --detail exit $?"
        tr '\n' ' ' <"$work/out" | grep -q "the timer slack is 1 ns (set by --slack 1)[.]" ||
            fail "--slack 1 verdict: $(tail -n 3 "$work/out")"
        "${cli[@]}" --slack 2000 --json --detail >"$work/out" 2>"$work/err" || fail "--slack exit $?"
        /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["resolution"] == {"requested_slack_ns": 2000}, d["resolution"]
for row in d["runs"][0]["rows"]:
    timers = row["samples"]["timer_before"], row["samples"]["timer_after"]
    assert all(t == {"timer_slack_ns": 2000} for t in timers), timers
' <"$work/out" || fail "--slack 2000 in JSON: $(head -c 400 "$work/out")"
    else
        WINEDEBUG=-all,+relay "${cli[@]}" --resolution 1 --json >"$work/out" 2>"$work/relay" ||
            fail "--resolution exit $?"
        /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["resolution"]["requested_ms"] == 1 and d["resolution"]["granted_ms"] > 0, d["resolution"]
' <"$work/out" || fail "--resolution 1 in JSON: $(head -c 400 "$work/out")"
        # Asked for once and withdrawn once: NtSetTimerResolution(10000, TRUE), then (10000, FALSE).
        grep -a -o "Call ntdll.NtSetTimerResolution(00002710,0000000[01]" "$work/relay" >"$work/calls"
        printf '%s\n' "Call ntdll.NtSetTimerResolution(00002710,00000001" "Call ntdll.NtSetTimerResolution(00002710,00000000" \
            >"$work/expected"
        diff -u "$work/expected" "$work/calls" || fail "the timer interval requests"
    fi
    ;;
JsonInGermanLocale)
    # Numbers in JSON stay in C-locale form; the lines follow the locale.
    "${cli[@]}" --json >"$work/out" 2>"$work/err" || fail "--json exit $?"
    /usr/bin/python3 "$here/check_json.py" "$os_name" false 1 , <"$work/out" || fail "--json in a German locale"
    ;;
Terminal)
    # On a terminal the busy notice shows on stderr and is erased again.
    script -qfec "$(printf '%q ' "${cli[@]}")" /dev/null >"$work/screen" || fail "run on a terminal failed"
    grep -q "测试中" "$work/screen" || fail "no busy notice on the terminal"
    # What remains once each notice is erased is what the user reads.
    [[ "$(grep -o "测试中" "$work/screen" | wc -l)" -ge 3 ]] || fail "the busy notice did not come back between lines"
    sed -e 's/测试中[^\r]*\r\x1b\[K//g' -e 's/\r$//' "$work/screen" >"$work/out"
    check_six_lines "$work/out"
    # The live line of --watch as wide as the terminal is now, a column
    # short, of whole figures: at each width a different set fits.
    for columns in 25 40 60 80; do
        rm -f "$work/watched.csv"
        script -qfec "stty cols $columns; $(printf '%q ' "${cli[@]}") --sleeps 1:1500,2:400 --watch --no-histogram \
            --samples $(printf '%q' "$work/watched.csv")" /dev/null >"$work/screen" || fail "--watch on a terminal failed"
        /usr/bin/python3 "$here/check_watch.py" "$work/screen" "$work/watched.csv" "$columns" ||
            fail "--watch on $columns columns"
    done
    # A terminal that gives no width: the one the shell was told, else 80.
    for told in 40 "" x; do
        rm -f "$work/watched.csv"
        script -qfec "stty cols 0; COLUMNS=$told $(printf '%q ' "${cli[@]}") --sleeps 1:1200 --watch --no-histogram \
            --samples $(printf '%q' "$work/watched.csv")" /dev/null >"$work/screen" || fail "--watch on a terminal failed"
        [[ "$told" == 40 ]] && expected=40 || expected=80
        /usr/bin/python3 "$here/check_watch.py" "$work/screen" "$work/watched.csv" "$expected" ||
            fail "--watch on a terminal of no width, COLUMNS '$told'"
    done
    ;;
Console)
    # The Windows program in a console (Wine's, on a pseudo-terminal): the
    # text arrives as the terminal's UTF-8, the busy notice erased again.
    # Wine's console writes in the locale's character set, so the terminal's
    # is set here, whatever the caller's (a bare machine has none: "?").
    LC_ALL=C.UTF-8 script -qfec "$(printf '%q ' "${cli[@]}")" /dev/null >"$work/screen" ||
        fail "run in a console failed"
    grep -q "测试中" "$work/screen" || fail "no busy notice in the console"
    [[ "$(grep -o "测试中" "$work/screen" | wc -l)" -ge 3 ]] || fail "the busy notice did not come back between lines"
    tr -d '\r' <"$work/screen" | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/测试中… (Ctrl-C 取消)//g' |
        grep -v '^ *$' >"$work/out"
    check_six_lines "$work/out"
    # The live line of --watch as wide as the console window is now, of
    # whole figures.
    for columns in 25 40 60 80; do
        rm -f "$work/watched.csv"
        LC_ALL=C.UTF-8 script -qfec "stty cols $columns; $(printf '%q ' "${cli[@]}") --sleeps 1:1500,2:400 --watch \
            --no-histogram --samples $(printf '%q' "$work/watched.csv")" /dev/null >"$work/screen" ||
            fail "--watch in a console failed"
        /usr/bin/python3 "$here/check_watch.py" "$work/screen" "$work/watched.csv" "$columns" ||
            fail "--watch in a console of $columns columns"
    done
    ;;
ConsoleInterrupt)
    # Ctrl-C typed in the console during a raised run: the Windows program
    # withdraws its timer request first (seen in Wine's relay trace), then
    # ends at once with 130, long before its five runs would be done.
    # Ctrl-C comes once the first header is on the screen, which the run
    # prints after its timeBeginPeriod, however long Wine took to start.
    mkfifo "$work/keys"
    (
        for _ in $(seq 600); do
            grep -q "测试1ms精度" "$work/screen" 2>/dev/null && break
            sleep 0.1
        done
        date +%s >"$work/interrupted"
        printf '\003'
        sleep 30
    ) >"$work/keys" &
    typist=$!
    LC_ALL=C.UTF-8 WINEDEBUG=-all,+relay script -qfec "$(printf '%q ' "${cli[@]}") --raise --runs 5" /dev/null \
        <"$work/keys" >"$work/screen" 2>&1
    status=$?
    ended=$(date +%s)
    kill "$typist" 2>/dev/null
    [[ $status -eq 130 ]] || fail "interrupted run exit $status, expected 130"
    took=$((ended - $(cat "$work/interrupted")))
    (( took < 7 )) || fail "took $took s to end after Ctrl-C"
    grep -a -o "Call winmm.time[A-Za-z]*Period(00000001)" "$work/screen" >"$work/requests"
    printf '%s\n' "Call winmm.timeBeginPeriod(00000001)" "Call winmm.timeEndPeriod(00000001)" >"$work/expected"
    diff -u "$work/expected" "$work/requests" || fail "the timer requests around Ctrl-C"
    # Rows of one's own: the first Ctrl-C stops them after the sleep in
    # progress, and the report of what was measured still comes.
    rm -f "$work/keys" "$work/screen"
    mkfifo "$work/keys"
    (
        for _ in $(seq 600); do
            grep -q "Rows asked for" "$work/screen" 2>/dev/null && break
            sleep 0.1
        done
        sleep 1
        printf '\003'
        sleep 30
    ) >"$work/keys" &
    typist=$!
    LC_ALL=C.UTF-8 script -qfec "$(printf '%q ' "${cli[@]}") --sleeps 1:100000 --no-histogram" /dev/null \
        <"$work/keys" >"$work/screen" 2>&1
    status=$?
    kill "$typist" 2>/dev/null
    [[ $status -eq 130 ]] || fail "stopped run exit $status, expected 130: $(tail -5 "$work/screen")"
    tr -d '\r' <"$work/screen" | tr '\n' ' ' | tr -s ' ' | grep -q "Stopped early by Ctrl-C" ||
        fail "no report after the stop: $(cat "$work/screen")"
    ;;
ClosedOutput)
    # A closed standard output is never an output file: the run fails before
    # measuring, naming it, and the old files stay as they were.
    for option in --metrics --samples --save-baseline; do
        for extra in "" --json; do
            echo old >"$work/kept"
            shown="$work/kept"
            [[ "$os_name" == Windows ]] && shown="Z:$work/kept"
            "${cli[@]}" --sleeps 1:50 $extra "$option" "$shown" >&- 2>"$work/err"
            status=$?
            [[ $status -eq 1 ]] || fail "$option $extra >&- exit $status"
            said | grep -qF "standard output is closed" || fail "$option $extra >&-: $(cat "$work/err")"
            [[ "$(cat "$work/kept")" == old ]] || fail "$option $extra >&- wrote: $(head -c 300 "$work/kept")"
            [[ -z "$(left_in "$work" kept err)" ]] || fail "left behind: $(left_in "$work" kept err)"
        done
    done
    ;;
SameFile)
    # Two outputs into one file, however it is spelt: a usage error before
    # any run, and nothing made.
    mkdir "$work/sub"
    ln -s f "$work/link"
    prefix=""
    [[ "$os_name" == Windows ]] && prefix="Z:"
    # A row marked "old" names a file that is there; under Wine a link to a
    # file not made yet is only a name.
    while IFS='|' read -r one other second there; do
        rm -f "$work/f"
        [[ -n "$there" ]] && echo old >"$work/f"
        [[ "$os_name" == Windows && "$other" == link && -z "$there" ]] && continue
        "${cli[@]}" --sleeps 1:50 --samples "$prefix$work/$one" "$second" "$prefix$work/$other" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "$one and $other exit $status"
        [[ -s "$work/out" ]] && fail "$one and $other measured: $(cat "$work/out")"
        tr '\n' ' ' <"$work/err" | sed 's/  */ /g' | grep -q -- "--samples and $second name the same file" ||
            fail "$one and $other said: $(cat "$work/err")"
        if [[ -n "$there" ]]; then
            [[ "$(cat "$work/f")" == old ]] || fail "$one and $other changed the file"
            rm "$work/f"
        fi
        [[ -z "$(left_in "$work" sub link out err)" ]] || fail "left behind: $(left_in "$work" sub link out err)"
    done <<'TABLE'
f|f|--metrics|
f|./f|--metrics|old
f|sub/../f|--html|
f|link|--save-baseline|
f|link|--plot|old
TABLE
    ;;
EveryOutput)
    # Every file the program can write, in one run.
    prefix=""
    [[ "$os_name" == Windows ]] && prefix="Z:"
    "${cli[@]}" --sleeps 1:100 --samples "$prefix$work/s.csv" --metrics "$prefix$work/m.prom" \
        --save-baseline "$prefix$work/b.txt" --plot "$prefix$work/p.svg" --html "$prefix$work/r.html" \
        --markdown "$prefix$work/t.md" >"$work/out" 2>"$work/err" || fail "every output exit $?"
    [[ "$(wc -l <"$work/s.csv")" -eq 101 ]] || fail "the samples: $(head -3 "$work/s.csv")"
    promtool check metrics <"$work/m.prom" >"$work/promtool" 2>&1 || fail "promtool: $(cat "$work/promtool")"
    head -1 "$work/b.txt" | grep -q '^sleep-accuracy-baseline ' || fail "the baseline: $(head -2 "$work/b.txt")"
    grep -q '</svg>' "$work/p.svg" || fail "the picture is not whole"
    grep -q '</html>' "$work/r.html" || fail "the page is not whole"
    [[ "$(wc -l <"$work/t.md")" -eq 3 ]] || fail "the table: $(cat "$work/t.md")"
    # Each replaced again keeps its mode (under Wine too, where a Windows
    # program cannot set one) and holds only the new contents, a longer old
    # file's tail gone; nothing is left beside them.
    modes=(600 640 644 755 600 640)
    files=(s.csv m.prom b.txt p.svg r.html t.md)
    for at in "${!files[@]}"; do
        head -c 300000 /dev/zero | tr '\0' x >"$work/${files[$at]}"
        chmod "${modes[$at]}" "$work/${files[$at]}"
    done
    "${cli[@]}" --sleeps 1:100 --samples "$prefix$work/s.csv" --metrics "$prefix$work/m.prom" \
        --save-baseline "$prefix$work/b.txt" --plot "$prefix$work/p.svg" --html "$prefix$work/r.html" \
        --markdown "$prefix$work/t.md" >"$work/out" 2>"$work/err" || fail "every output again exit $?: $(cat "$work/err")"
    for at in "${!files[@]}"; do
        mode=$(stat -c %a "$work/${files[$at]}")
        [[ "$mode" == "${modes[$at]}" ]] || fail "${files[$at]} was mode ${modes[$at]}, now $mode"
        grep -q xxx "$work/${files[$at]}" && fail "${files[$at]} keeps some of the old file"
    done
    [[ "$(wc -l <"$work/t.md")" -eq 3 ]] || fail "the table again: $(cat "$work/t.md")"
    [[ -z "$(left_in "$work" "${files[@]}" out err promtool)" ]] ||
        fail "left behind: $(left_in "$work" "${files[@]}" out err promtool)"
    ;;
Signals)
    # Each catchable ending removes the temporaries and ends with its
    # signal's status; the old files stay. Job control, so that a
    # background run does not start with SIGQUIT ignored. Under Wine no
    # handler of the program sees a signal: the system removes them.
    set -m
    prefix="" signals="HUP QUIT PIPE ALRM TERM USR1 USR2"
    [[ "$os_name" == Windows ]] && prefix="Z:" signals="HUP TERM"
    for signal in $signals; do
        echo old >"$work/s.csv"
        echo old >"$work/m.prom"
        "${cli[@]}" --sleeps 1:20000 --samples "$prefix$work/s.csv" --metrics "$prefix$work/m.prom" \
            >"$work/out" 2>"$work/err" &
        pid=$!
        for _ in $(seq 300); do
            [[ "$(left_in "$work" s.csv m.prom out err | wc -l)" -eq 2 ]] && break
            sleep 0.05
        done
        [[ "$(left_in "$work" s.csv m.prom out err | wc -l)" -eq 2 ]] || fail "no temporaries to leave"
        kill "-$signal" "$pid"
        wait "$pid"
        status=$?
        [[ $status -eq $((128 + $(kill -l "$signal"))) ]] || fail "SIG$signal exit $status"
        [[ -z "$(left_in "$work" s.csv m.prom out err)" ]] || fail "SIG$signal left: $(left_in "$work" s.csv m.prom out err)"
        [[ "$(cat "$work/s.csv")$(cat "$work/m.prom")" == oldold ]] || fail "SIG$signal changed an old file"
    done
    # A reader that goes away: SIGPIPE on the samples (under Wine a failed
    # write), nothing left.
    "${cli[@]}" --sleeps 1:3000 --samples - --metrics "$prefix$work/m.prom" 2>"$work/err" | head -1 >"$work/out"
    status=${PIPESTATUS[0]}
    [[ $status -eq 141 || ( "$os_name" == Windows && $status -eq 1 ) ]] || fail "a closed pipe exit $status"
    [[ "$(cat "$work/out")" == mechanism,* ]] || fail "the pipe got: $(cat "$work/out")"
    [[ -z "$(left_in "$work" s.csv m.prom out err)" ]] || fail "a closed pipe left: $(left_in "$work" s.csv m.prom out err)"
    [[ "$os_name" == Windows ]] && exit 0
    # A FIFO nobody reads: the wait is said, and a first Ctrl-C ends it.
    mkfifo "$work/fifo"
    "${cli[@]}" --sleeps 1:50 --metrics "$work/fifo" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 100); do
        grep -q "waiting for a program to read '$work/fifo'" "$work/err" && break
        sleep 0.05
    done
    grep -q "waiting for a program to read '$work/fifo'" "$work/err" || fail "no word of the wait: $(cat "$work/err")"
    interrupt_ends_at_once "$pid" "Ctrl-C waiting for a FIFO's reader"
    ;;
FullDevice)
    # Samples that cannot be written stop the measurement at once; the other
    # outputs hold what was measured, and the program fails naming the file.
    small_tmpfs "$work/disk" 64k
    started=$(date +%s%N)
    "${cli[@]}" --sleeps 0.1:300000 --samples "$work/disk/s.csv" --metrics "$work/m.prom" >"$work/out" 2>"$work/err"
    status=$?
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [[ $status -eq 1 ]] || fail "a full disk exit $status"
    said | grep -qF "cannot write '$work/disk/s.csv': No space left on device" || fail "said: $(cat "$work/err")"
    # 300000 sleeps take a minute at least; the first part fills the disk.
    (( took < 20000 )) || fail "went on for $took ms after the disk was full"
    promtool check metrics <"$work/m.prom" >"$work/promtool" 2>&1 || fail "promtool: $(cat "$work/promtool")"
    grep -q 'Stopped early (cannot write' "$work/out" || fail "the report: $(cat "$work/out")"
    [[ -z "$(ls -A "$work/disk")" ]] || fail "left on the disk: $(ls -A "$work/disk")"
    # An output that fails as it is written at the end costs no other one
    # and not the report: each is written, the report whole, the failure
    # named after it.
    echo old >"$work/b.txt"
    echo old >"$work/m2.prom"
    head -c 1M /dev/zero >"$work/disk/fill" 2>/dev/null # the disk full
    "${cli[@]}" --sleeps 1:200 --markdown "$work/disk/new.md" --save-baseline "$work/b.txt" \
        --metrics "$work/m2.prom" --json >"$work/out" 2>"$work/err"
    status=$?
    rm -f "$work/disk/fill"
    [[ $status -eq 1 ]] || fail "an output failing at the end: exit $status"
    said | grep -qF "cannot write '$work/disk/new.md'" || fail "said: $(cat "$work/err")"
    /usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/out" || fail "no JSON: $(cat "$work/out")"
    head -1 "$work/b.txt" | grep -q '^sleep-accuracy-baseline ' || fail "the baseline after it was not written"
    grep -q '^sleep_accuracy_' "$work/m2.prom" || fail "the metrics after it were not written"
    [[ -z "$(ls -A "$work/disk")" ]] || fail "left on the disk: $(ls -A "$work/disk")"
    ;;
Limits)
    # A baseline too large for the memory allowed: a sentence and status 1,
    # not an abort. (AddressSanitizer needs more address space than that.)
    if [[ -z "${ASAN_OPTIONS:-}" ]]; then
        "${cli[@]}" --sleeps 1:100 --save-baseline "$work/small.txt" >/dev/null 2>"$work/err" || fail "baseline exit $?"
        { head -6 "$work/small.txt"; echo "row sleep 1 9000000"
          awk 'BEGIN { for (i = 0; i < 9000000; i++) print 1000000 + i }'; echo end; } >"$work/big.txt"
        (ulimit -v 250000; exec "${cli[@]}" --sleeps 1:50 --baseline "$work/big.txt") >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 1 ]] || fail "a baseline beyond the memory limit exit $status"
        said | grep -qF "not enough memory to read the baseline '$work/big.txt'" || fail "said: $(cat "$work/err")"
    fi
    # Locked memory too small for the load threads: refused before any run,
    # with the limit to raise; a load that fits runs. (AddressSanitizer
    # takes mlockall for a call that locks nothing.)
    [[ -n "${ASAN_OPTIONS:-}" ]] && exit 0
    # (A user whose own limit is lower cannot set this one.)
    as_user bash -c 'ulimit -l 8192' 2>/dev/null || exit 0
    as_user bash -c 'ulimit -l 8192 && exec "$@"' - "${cli[@]}" --lock-memory --load 400 --sleeps 1:50 \
        >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "--lock-memory --load 400 exit $status"
    [[ -s "$work/out" ]] && fail "measured before refusing: $(cat "$work/out")"
    said | grep -qF "ulimit -l" || fail "--lock-memory --load 400 said: $(cat "$work/err")"
    as_user bash -c 'ulimit -l 8192 && exec "$@"' - "${cli[@]}" --lock-memory --load 2 --sleeps 1:50 \
        >"$work/out" 2>"$work/err" || fail "--lock-memory --load 2 exit $?"
    # Each measuring thread's memory is locked too: where the limit runs out
    # the message names it, not another.
    as_user bash -c 'ulimit -l 8192 && exec "$@"' - "${cli[@]}" --lock-memory --cpus 0-1 >"$work/out" 2>"$work/err"
    status=$?
    if [[ $status -ne 0 ]]; then
        [[ $status -eq 1 ]] || fail "--lock-memory --cpus 0-1 exit $status"
        said | grep -qF "ulimit -l" || fail "--lock-memory --cpus 0-1 said: $(cat "$work/err")"
        said | grep -qF "ulimit -v" && fail "--lock-memory --cpus 0-1 blamed another limit: $(cat "$work/err")"
    fi
    ;;
Messages)
    # A long argument is shown by its start and length, within 80 columns;
    # a path as it was typed, on one line where it fits.
    # (Windows takes a command line of at most 32767 characters.)
    long=$(printf 'x%.0s' $(seq 20000))
    "${cli[@]}" "$long" >"$work/out" 2>"$work/err"
    [[ $? -eq 2 ]] || fail "a long argument was accepted"
    said | grep -qF "… (20000 characters)" || fail "a long argument: $(head -c 300 "$work/err")"
    check_width "$work/err"
    rows=$(for request in $(seq 1 65); do printf '%s:10,' "$request"; done)
    "${cli[@]}" --sleeps "${rows%,}" >"$work/out" 2>"$work/err"
    [[ $? -eq 2 ]] || fail "65 rows were accepted"
    (( $(wc -c <"$work/err") < 400 )) || fail "65 rows: $(wc -c <"$work/err") bytes before the reason"
    said | grep -qF "at most 64 rows" || fail "65 rows: $(cat "$work/err")"
    "${cli[@]}" --fail-if 'mean>1.00000001ms' >"$work/out" 2>"$work/err"
    [[ $? -eq 2 ]] || fail "a limit finer than a nanosecond was accepted"
    if [[ "$os_name" == Windows ]]; then
        path='C:\Program Files\no such folder\samples.csv'
    else
        path="$work/no such folder/samples.csv"
    fi
    "${cli[@]}" --samples "$path" >"$work/out" 2>"$work/err"
    [[ $? -eq 1 ]] || fail "--samples '$path' was accepted"
    grep -qF "'$path'" "$work/err" || fail "the path is not as typed, on one line: $(cat "$work/err")"
    check_width "$work/err"
    # A baseline FIFO without a writer is waited on, and the wait is said
    # before it; once written, it is read as a file.
    if [[ "$os_name" == Linux ]]; then
        "${cli[@]}" --sleeps 1:20 --save-baseline "$work/base.txt" >/dev/null 2>"$work/err" ||
            fail "no baseline: $(cat "$work/err")"
        mkfifo "$work/base.fifo"
        "${cli[@]}" --sleeps 1:20 --baseline "$work/base.fifo" >"$work/out" 2>"$work/err" &
        pid=$!
        for _ in $(seq 50); do
            grep -q . "$work/err" && break
            sleep 0.1
        done
        said | grep -qF "'$work/base.fifo' is a FIFO: reading the baseline from it" ||
            fail "the wait on a FIFO is silent: $(cat "$work/err")"
        cat "$work/base.txt" >"$work/base.fifo"
        wait "$pid" || fail "the baseline from a FIFO: status $?: $(cat "$work/err")"
        grep -q "^Against the baseline" "$work/out" || fail "no comparison from the FIFO: $(tail -5 "$work/out")"
    fi
    ;;
Interrupt)
    # Also with every sleep timed and a samples file under way: nothing of
    # it is left behind.
    for flags in "" "--detail --samples $work/samples.csv"; do
        "${cli[@]}" $flags >"$work/out" 2>"$work/err" &
        pid=$!
        sleep 0.5
        interrupt_ends_at_once "$pid" "interrupted run ($flags)"
        ls "$work" | grep -v -e '^out$' -e '^err$' | grep -q . && fail "left behind: $(ls "$work")"
    done
    # Rows of one's own: the first Ctrl-C stops after the sleep in progress
    # and still reports what was measured, with its samples; a second ends
    # at once.
    "${cli[@]}" --sleeps 1:100000,5:10 --json --samples "$work/own.csv" --metrics "$work/own.prom" \
        --markdown "$work/own.md" >"$work/out" 2>"$work/err" &
    pid=$!
    sleep 1
    kill -INT "$pid"
    wait "$pid"
    status=$?
    [[ $status -eq 130 ]] || fail "stopped run exit $status, expected 130"
    grep -q "stopping after the sleep in progress" "$work/err" || fail "no note of the stop: $(cat "$work/err")"
    /usr/bin/python3 - "$work/out" "$work/own.csv" <<'CHECK' || fail "the stopped report: $(head -c 800 "$work/out")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["stopped_early"] is True
rows = d["mechanisms"][0]["runs"][0]["rows"]
assert len(rows) == 1 and 0 < rows[0]["sleeps"] < 100000, rows
assert rows[0]["samples"]["count"] == rows[0]["sleeps"], rows[0]["samples"]
lines = open(sys.argv[2]).read().splitlines()
assert len(lines) == 1 + rows[0]["sleeps"], len(lines)
CHECK
    # Every file of the part says it is a part.
    grep -qx 'sleep_accuracy_stopped_early 1' "$work/own.prom" || fail "the metrics: $(cat "$work/own.prom")"
    head -1 "$work/own.md" | grep -q '^Stopped early by Ctrl-C' || fail "the Markdown: $(cat "$work/own.md")"
    # A sleep of 3 s in progress: the second Ctrl-C does not wait for it.
    "${cli[@]}" --sleeps 3000:5 >"$work/out" 2>"$work/err" &
    pid=$!
    sleep 0.5
    kill -INT "$pid"
    sleep 0.2
    interrupt_ends_at_once "$pid" "the second Ctrl-C"
    grep -q "Stopped early" "$work/out" && fail "a report after the second Ctrl-C"
    ;;
CpuMessages)
    # What a run on every CPU says of itself: a baseline of the same way on
    # other CPUs is refused saying so (live and replayed, before any run).
    for kind in cpus plain; do
        [[ $kind == cpus ]] && on=(--cpus 0,1) || on=()
        shown="$work/$kind.txt"
        [[ "$os_name" == Windows ]] && shown="Z:$work/$kind.txt"
        "${cli[@]}" "${on[@]}" --sleeps 1:100 --save-baseline "$shown" --samples "$work/$kind.csv" >"$work/out" \
            2>"$work/err" || fail "--save-baseline ${on[*]} exit $?"
        "${cli[@]}" --replay "$work/$kind.csv" --save-baseline "$work/replayed-$kind.txt" >"$work/out" 2>"$work/err" ||
            fail "--replay --save-baseline ${on[*]} exit $?"
    done
    shown="$work/cpus.txt"
    plain="$work/plain.txt"
    [[ "$os_name" == Windows ]] && shown="Z:$work/cpus.txt" && plain="Z:$work/plain.txt"
    # refused SAID ARGUMENTS...: status 2 before any run, saying SAID.
    refused() {
        local expected="$1" status
        shift
        "${cli[@]}" "$@" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 && ! -s "$work/out" ]] || fail "$*: exit $status, $(head -c 300 "$work/out")"
        said | grep -qF "$expected" || fail "$* said: $(cat "$work/err")"
        check_width "$work/err"
    }
    refused "baseline '$shown' measured sleep on CPUs 0-1 at once (--cpus); this run measures it on one thread: give \
--cpus 0-1 to compare with it" --sleeps 1:100 --baseline "$shown"
    refused "baseline '$plain' measured sleep on one thread; this run measures it on CPUs 0-1 at once (--cpus): leave \
out --cpus to compare with it" --cpus 0,1 --sleeps 1:100 --baseline "$plain"
    refused "baseline '$work/replayed-cpus.txt' measured sleep on CPUs 0-1 at once (--cpus); the replayed file holds it \
on one thread" --replay "$work/plain.csv" --baseline "$work/replayed-cpus.txt"
    refused "baseline '$work/replayed-plain.txt' measured sleep on one thread; the replayed file holds it on CPUs 0-1 \
at once (--cpus)" --replay "$work/cpus.csv" --baseline "$work/replayed-plain.txt"
    # Each row's verdict across the CPUs is said once, as the JSON reads it:
    # one row's in the closing sentence alone, several rows' in a list that
    # the closing sentence counts.
    "${cli[@]}" --cpus 0,1 --sleeps 1:200,2:100 --samples "$work/two.csv" >"$work/out" 2>"$work/err" ||
        fail "--cpus 0,1 with two rows exit $?"
    for recorded in cpus two; do
        "${cli[@]}" --replay "$work/$recorded.csv" >"$work/text" 2>"$work/err" || fail "--replay $recorded exit $?"
        "${cli[@]}" --replay "$work/$recorded.csv" --json >"$work/json" 2>"$work/err" ||
            fail "--replay $recorded --json exit $?"
        /usr/bin/python3 - "$work/text" "$work/json" <<'PYTHON' || fail "the verdicts across the CPUs of $recorded"
import json, sys
text = " ".join(open(sys.argv[1], encoding="utf-8").read().split())
verdicts = json.load(open(sys.argv[2]))["cpus"]["verdicts"]
for verdict in verdicts:
    assert text.count(verdict["reading"]) == 1, (verdict["reading"], text[-1500:])
listed = "Across the CPUs, beyond the noise" in text
assert listed == (len(verdicts) > 1), text[-1500:]
closing = text[text.rindex("Across 2 CPUs at once"):]
if len(verdicts) == 1:
    assert closing == "Across 2 CPUs at once, 1 ms sleeps: %s." % verdicts[0]["reading"], closing
else:
    assert closing.startswith("Across 2 CPUs at once, ") and "2 rows" in closing, closing
PYTHON
    done
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
