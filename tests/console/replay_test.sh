#!/usr/bin/env bash
# --replay from outside, natively and as the .exe under Wine: a live run's
# samples replayed give the same sleep figures as the run; the shared
# recordings from other machines replay to their own JSON's statistics; a
# malformed file and a measuring option beside --replay are refused with
# status 2 and their reason.
# replay_test.sh CASE OS CORPUS PROGRAM [RUNNER-ARGS...]
set -uo pipefail
case_name="$1"
os_name="$2"
corpus="$3"
shift 3
cli=("$@")
here="$(dirname "$0")"
# shellcheck source=program_test_folder.sh
source "$here/program_test_folder.sh"
# A path as the program takes it: under Wine through drive Z:.
shown() { if [[ "$os_name" == Windows ]]; then echo "Z:$1"; else echo "$1"; fi; }

case "$case_name" in
LiveAgainstReplay)
    # Each measurement as the run figured it, and as its samples replay.
    while IFS= read -r options; do
        [[ -n "$options" ]] || continue
        # shellcheck disable=SC2086
        "${cli[@]}" $options --samples "$(shown "$work/s.csv")" --json >"$work/live.json" 2>"$work/err" ||
            fail "live $options: exit $?"
        "${cli[@]}" --replay "$(shown "$work/s.csv")" --json >"$work/replay.json" 2>"$work/err" ||
            fail "replay of $options: exit $?"
        /usr/bin/python3 "$here/check_replay_json.py" "$work/live.json" "$work/replay.json" >"$work/why" ||
            fail "replay of $options differs: $(cat "$work/why")"
        # Standard input replays the same.
        "${cli[@]}" --replay - --json <"$work/s.csv" >"$work/stdin.json" 2>"$work/err" || fail "replay of -: exit $?"
        /usr/bin/python3 "$here/check_replay_json.py" "$work/replay.json" "$work/stdin.json" >"$work/why" ||
            fail "--replay - is not --replay FILE: $(cat "$work/why")"
    done <<'LIST'
--sleeps 1:300,2:200 --cpus 0,1
--compare --sleeps 1:300,2:200
--sleeps 1:300 --load 2
--runs 2
LIST
    ;;
Recordings)
    # Other machines' recordings, Linux's and Wine's: each row's statistics
    # as their own live JSON gave them. Their verdicts were made by the rule
    # of their day, so they are not compared.
    for name in aa-default-1-a idle-1 loadall-1 wine-aa-1-a wine-cpus-1; do
        gzip -dc "$corpus/$name.csv.gz" >"$work/$name.csv" || fail "cannot read $name"
        "${cli[@]}" --replay "$(shown "$work/$name.csv")" --json >"$work/replay.json" 2>"$work/err" ||
            fail "replay of $name: exit $?"
        gzip -dc "$corpus/$name.json.gz" >"$work/$name.json" || fail "cannot read $name.json"
        /usr/bin/python3 "$here/check_replay_json.py" "$work/$name.json" "$work/replay.json" --samples-only \
            >"$work/why" || fail "replay of $name differs: $(cat "$work/why")"
    done
    ;;
Malformed)
    # Each file and the line and reason its refusal names.
    header="run,request_ms,index,duration_ns,ended_ns,cpu"
    while IFS='|' read -r why expected lines; do
        [[ -n "$why" ]] || continue
        printf '%b' "$lines" >"$work/bad.csv"
        "${cli[@]}" --replay "$(shown "$work/bad.csv")" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "$why: exit $status, expected 2"
        tr -s '\n ' ' ' <"$work/err" | grep -q -- "$expected" || fail "$why: not '$expected'"
    done <<LIST
empty|line 1: the file is empty|
cut short|line 3: no line feed at the end|$header\n1,1,1,1000000,1000000,0\n1,1,2,1000000,2000000,1
another header|line 1: not a samples file|run,request,index\n1,1,1\n
header alone|line 1: no sleeps|$header\n
too few fields|line 2: 5 fields|$header\n1,1,1,1000000,1000000\n
not a number|line 2: duration_ns 'x'|$header\n1,1,1,x,1000000,0\n
negative|line 2: duration_ns '-5'|$header\n1,1,1,-5,1000000,0\n
absurd|line 2: ended_ns|$header\n1,1,1,1000000,99999999999999999,0\n
bad request|line 2: request_ms '0'|$header\n1,0,1,1000000,1000000,0\n
index from 2|line 2: index 2 where|$header\n1,1,2,1000000,1000000,0\n
index skipped|line 3: index 3 where|$header\n1,1,1,1000000,1000000,0\n1,1,3,1000000,3000000,0\n
run 2 first|line 2: run 2 comes after no run|$header\n2,1,1,1000000,1000000,0\n
run back|line 4: run 1 comes after run 2|$header\n1,1,1,1000000,1000000,0\n2,1,1,1000000,2000000,0\n1,1,2,1000000,3000000,0\n
row resumed|line 4: the 1 ms row of run 1 comes back|$header\n1,1,1,1000000,1000000,0\n1,5,1,5000000,6000000,0\n1,1,2,1000000,7000000,0\n
rows reordered|line 4: the 5 ms row of run 2 comes where|$header\n1,1,1,1000000,1000000,0\n1,5,1,5000000,6000000,0\n2,5,1,5000000,12000000,0\n
ended before it began|line 2: the sleep ended|$header\n1,1,1,1000000,10,0\n
bad CPU|line 2: cpu '5000'|$header\n1,1,1,1000000,1000000,5000\n
bad name|line 2: the mechanism is not a name|mechanism,$header\nsl eep,1,1,1,1000000,1000000,0\n
LIST
    # A line longer than any a run writes, however long.
    { echo "$header"; printf '1,1,1,1000000,1000000,0%0300d\n' 0; } >"$work/bad.csv"
    "${cli[@]}" --replay "$(shown "$work/bad.csv")" >"$work/out" 2>"$work/err"
    [[ $? -eq 2 ]] && tr -s '\n ' ' ' <"$work/err" | grep -q "line 2: longer than" || fail "a huge line is not refused"
    ;;
Refused)
    # Every option that says how to measure, named in its refusal.
    printf 'run,request_ms,index,duration_ns,ended_ns,cpu\n1,1,1,1000000,1000000,0\n' >"$work/s.csv"
    for option in --raise "--runs 2" "--sleeps 1:10" "--duration 10s" --watch "--mechanism sleep" --compare \
        "--phase random" "--cpu 0" "--cpus 0" "--priority high" --lock-memory "--load 1" "--samples $work/o.csv" \
        "--fail-if average>1ms"; do
        # shellcheck disable=SC2086
        "${cli[@]}" --replay "$(shown "$work/s.csv")" $option >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "$option beside --replay: exit $status, expected 2"
        tr -s '\n ' ' ' <"$work/err" | grep -q -- "${option%% *}" || fail "$option beside --replay: not named"
    done
    [[ ! -e "$work/o.csv" ]] || fail "a refused replay wrote its samples"
    # An output onto the file replayed, however spelt, or onto the baseline
    # it is compared with: refused, and the file kept.
    cp "$work/s.csv" "$work/kept.csv"
    ln -s s.csv "$work/link.csv"
    "${cli[@]}" --replay "$(shown "$work/s.csv")" --save-baseline "$(shown "$work/b.txt")" >/dev/null 2>"$work/err" ||
        fail "a baseline of the replay: exit $?"
    for outputs in "--markdown $work/s.csv" "--metrics $work/./s.csv" "--plot $work/link.csv" \
        "--baseline $work/b.txt --html $work/b.txt"; do
        # shellcheck disable=SC2086
        set -- $outputs
        arguments=()
        while (($#)); do arguments+=("$1" "$(shown "$2")"); shift 2; done
        "${cli[@]}" --replay "$(shown "$work/s.csv")" "${arguments[@]}" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "$outputs onto a file read: exit $status, expected 2"
        grep -q "names the file --" "$work/err" || fail "$outputs onto a file read: no reason"
        cmp -s "$work/s.csv" "$work/kept.csv" || fail "$outputs replaced the file replayed"
        head -1 "$work/b.txt" | grep -q '^sleep-accuracy-baseline ' || fail "$outputs replaced the baseline"
    done
    ;;
*)
    fail "no case $case_name"
    ;;
esac
