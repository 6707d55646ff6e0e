#!/bin/bash
# bench/run.sh - launch cost of the host launcher beside the stock java launcher and a
# bare JNI embedding, each running the sample application on the same OpenJDK:
#   A  build/launcher, the registry naming the JDK as scripts/demo.sh writes it
#   B  java -Dcom.zentrel.log=false -Dcom.zentrel.windowlog=false -cp Zentrel.jar ...
#   C  build/bench/jvmstub-embed: the same four VM options, main, DestroyJavaVM
# Wall time comes from hyperfine and from turns taken by the three, peak RSS from
# /usr/bin/time -v; a profile of each then splits its cost by code: launcher, dynamic
# loader, VM, the rest. Settings: RUNS hyperfine runs per command, TIMED turns,
# PROFILER (perf or callgrind; perf when the machine counts instructions).
# Results are kept in build/bench-results/ (JVMSTUB_BUILD: see scripts/demo.sh).
# shellcheck source=../scripts/demo.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/demo.sh"

RUNS=${RUNS:-40}
TIMED=${TIMED:-100}
OUT=$BUILD/bench-results

need_packages hyperfine:hyperfine time:/usr/bin/time jq:jq valgrind:valgrind
build_host jvmstub-embed
mkdir -p "$OUT"
rm -f "$OUT"/*

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
write_registry "$work/jre.reg"
app_folder "$work"
cd "$work/app"

# Every run sees the same environment. Without DISPLAY the sample shows no window, which
# would otherwise stay up for seconds; the two option variables would reach the VM and
# make it print a note.
export JVMSTUB_REGISTRY=$work/jre.reg
unset DISPLAY JAVA_TOOL_OPTIONS _JAVA_OPTIONS JVMSTUB_MESSAGEBOX_LOG

names=(A B C)
commands=(
    "$(printf '%q' "$BUILD/launcher")"
    "$(printf '%q ' "$JDK/bin/java" -Dcom.zentrel.log=false -Dcom.zentrel.windowlog=false \
        -cp Zentrel.jar com.zentrel.gui.ZentrelGUI)"
    "$(printf '%q ' "$BUILD/bench/jvmstub-embed" "$JDK/lib/server/libjvm.so")"
)
statuses=(1 0 0)
expected=$'com.zentrel.log=false\ncom.zentrel.windowlog=false\njava.class.path=Zentrel.jar\nargs=0'

# Each command must run the sample and end as it should before its time means anything.
for i in "${!names[@]}"; do
    status=0
    eval "${commands[i]}" >"$work/out" 2>"$work/err" || status=$?
    if [[ $(<"$work/out") != "$expected" || -s $work/err || $status != "${statuses[i]}" ]]; then
        echo "bench: ${names[i]} (${commands[i]}) did not run the sample: status $status" >&2
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
done

hyperfine_args=()
for i in "${!names[@]}"; do
    hyperfine_args+=(-n "${names[i]}" "${commands[i]}")
done
hyperfine --shell=none --ignore-failure --style basic --warmup 3 --runs "$RUNS" \
    --export-json "$OUT/hyperfine.json" "${hyperfine_args[@]}" 2>&1 | grep -v 'non-zero exit'

# hyperfine runs each command's runs back to back, so a change in machine load while it
# runs falls on one command only. These runs take turns instead, in a rotating order,
# and give paired ratios as well. The shell's time keyword gives wall, user and system
# time to the millisecond (/usr/bin/time's own are in 10 ms units); the tiny time
# process is counted alike in all three.
TIMEFORMAT='%3R %3U %3S'
for ((run = 0; run < TIMED; run++)); do
    for ((k = 0; k < ${#names[@]}; k++)); do
        i=$(((k + run) % ${#names[@]}))
        { time eval "/usr/bin/time -v -a -o $(printf '%q' "$OUT/time-${names[i]}.txt")" \
            "${commands[i]} >/dev/null 2>&1"; } 2>>"$OUT/timed-${names[i]}.txt" || true
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A hyper wall cpu rss
for name in "${names[@]}"; do
    hyper[$name]=$(jq ".results[] | select(.command == \"$name\") | .median * 1000" "$OUT/hyperfine.json")
    wall[$name]=$(awk '{ print $1 * 1000 }' "$OUT/timed-$name.txt" | median)
    cpu[$name]=$(awk '{ print ($2 + $3) * 1000 }' "$OUT/timed-$name.txt" | median)
    rss[$name]=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$OUT/time-$name.txt" | median)
done

# ratio X Y - X/Y of two figures to three places.
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", x / y }'; }
# paired X Y - the median over the turns of X's wall time over Y's in the same turn, and
# the ranks around it that hold the true median with 95% confidence (n/2 +- 0.98 sqrt n).
paired() {
    paste -d' ' "$OUT/timed-$1.txt" "$OUT/timed-$2.txt" | awk '{ print $1 / $4 }' | sort -g |
        awk '{ v[NR] = $1 }
             END { d = 0.98 * sqrt(NR); lo = int(NR / 2 - d); hi = int(NR / 2 + d + 1)
                   if (lo < 1) lo = 1; if (hi > NR) hi = NR
                   printf "%.3f %.3f %.3f", v[int((NR + 1) / 2)], v[lo], v[hi] }'
}
# verdict VALUE LIMIT [LOW HIGH] - "met" when VALUE <= LIMIT; with a confidence range,
# a verdict the range does not settle is marked as within noise.
verdict() {
    awk -v v="$1" -v l="$2" -v lo="${3:-$1}" -v hi="${4:-$1}" 'BEGIN {
        if (hi <= l) print "met"; else if (v <= l) print "met (within noise)"
        else if (lo <= l) print "missed (within noise)"; else print "MISSED" }'
}

{
    echo
    printf '%-3s %22s %22s %18s %16s\n' "" "hyperfine median wall" "interleaved med. wall" \
        "median user+sys" "median peak RSS"
    for name in "${names[@]}"; do
        printf '%-3s %19.1f ms %19.1f ms %15.1f ms %12.1f MiB\n' "$name" "${hyper[$name]}" \
            "${wall[$name]}" "${cpu[$name]}" "$(awk -v k="${rss[$name]}" 'BEGIN { print k / 1024 }')"
    done
    echo
    for pair in "B 1.00" "C 1.02"; do
        read -r other limit <<<"$pair"
        read -r p lo hi <<<"$(paired A "$other")"
        echo "A/$other wall: hyperfine $(ratio "${hyper[A]}" "${hyper[$other]}")," \
            "interleaved $(ratio "${wall[A]}" "${wall[$other]}"), paired $p (95%: $lo-$hi)" \
            "target <= $limit: $(verdict "$p" "$limit" "$lo" "$hi")"
    done
    drss=$(awk -v a="${rss[A]}" -v b="${rss[B]}" 'BEGIN { printf "%+.2f", (a - b) / 1024 }')
    echo "peak RSS A - B: $drss MiB (target <= +1 MiB: $(verdict "$drss" 1))"
    echo "(hyperfine: $RUNS runs each after 3 warm-ups; interleaved with /usr/bin/time -v: $TIMED turns)"
} | tee "$OUT/summary.txt"

# Where the cost lies. Each object a profile names falls in one group: the launcher, the
# dynamic loader, the VM (libjvm, the JDK's own libraries, and code the VM generated,
# which no file holds), the kernel, or the system libraries (libc and the rest).
group_of() {
    case $1 in
        launcher) echo launcher ;;
        ld-linux*) echo "dynamic loader" ;;
        '[kernel'*) echo kernel ;;
        '???' | '[unknown]' | perf-*.map | '[JIT]'*) echo VM ;;
        *) if [[ -e $JDK/lib/$1 || -e $JDK/lib/server/$1 ]]; then echo VM; else echo "system libraries"; fi ;;
    esac
}

# split_cost NAME UNIT - reads "cost object-path" lines and prints NAME's total and each
# group's share of it on one line.
split_cost() {
    local cost object
    while read -r cost object; do
        echo "$(group_of "$(basename "$object")")|$cost"
    done | awk -F'|' -v name="$1" -v unit="$2" '
        { sum[$1] += $2; total += $2 }
        END {
            printf "%-3s %12.0f %s:", name, total, unit
            n = split("launcher|dynamic loader|VM|kernel|system libraries", order, "|")
            for (i = 1; i <= n; i++)
                if (order[i] in sum) printf "  %s %.2f%%", order[i], 100 * sum[order[i]] / total
            print ""
        }'
}

# callgrind_costs FILE - each object's own instruction count from a callgrind profile.
# A cost line belongs to the object of the last "ob=" line; the line after "calls=" is a
# callee's inclusive cost and is skipped, so each instruction counts once.
callgrind_costs() {
    awk '
        /^c?ob=\(/ { id = $1; sub(/^c?ob=/, "", id)
                     name = $0; sub(/^c?ob=\([0-9]+\) ?/, "", name)
                     if (name != "") names[id] = name
                     if ($0 ~ /^ob=/) current = id
                     next }
        /^calls=/   { skip = 1; next }
        /^[0-9+*-]/ { if (skip) skip = 0; else self[current] += $2 }
        END         { for (id in self) print self[id], names[id] }' "$1"
}

# Virtual machines often hide the hardware counters: perf then reports "<not supported>".
counts_instructions() {
    command -v perf >/dev/null && perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'
}
PROFILER=${PROFILER:-$(counts_instructions && echo perf || echo callgrind)}
{
    echo
    if [[ $PROFILER == perf ]]; then
        event=$(counts_instructions && echo instructions || echo cpu-clock)
        echo "Profile: perf record -e $event, one run each, samples by object (self)"
    else
        echo "Profile: valgrind --tool=callgrind, one run each, instructions by object (self)"
    fi
    for i in "${!names[@]}"; do
        if [[ $PROFILER == perf ]]; then
            data=$OUT/perf-${names[i]}.data
            eval "perf record -q -e $event -F 20000 -o $(printf '%q' "$data") --" \
                "${commands[i]} >/dev/null 2>&1" || true
            perf report -i "$data" --sort dso --stdio -q -F sample,dso 2>/dev/null |
                awk 'NF >= 2 { print $1, $2 }' | split_cost "${names[i]}" samples
        else
            data=$OUT/callgrind-${names[i]}.out
            eval "valgrind --tool=callgrind --trace-children=no" \
                "--callgrind-out-file=$(printf '%q' "$data")" \
                "${commands[i]} >/dev/null 2>$(printf '%q' "$data.log")" || true
            callgrind_costs "$data" | split_cost "${names[i]}" instructions
        fi
    done
} | tee -a "$OUT/summary.txt"
