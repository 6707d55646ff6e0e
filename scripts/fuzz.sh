#!/bin/bash
# fuzz.sh - builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each fuzz target for a while from seed
# corpora made of the tests' own inputs (fuzz/seeds.py). The corpora grow in
# build-fuzz/corpus/ from run to run; a crash, leak or timeout leaves its input
# in build-fuzz/findings/ and fails the script.
#   scripts/fuzz.sh [SECONDS] [TARGET]...   (default 60 s each; version registry
#                                            options atoml slot settings resources manifest)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
SECONDS_EACH=${1:-60}
shift $(($# > 0 ? 1 : 0))
TARGETS=("$@")
((${#TARGETS[@]})) || TARGETS=(version registry options atoml slot settings resources manifest)
BUILD=build-fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
python3 fuzz/seeds.py "$BUILD/corpus" "$BUILD"
mkdir -p "$BUILD/findings" "$BUILD/logs"

# The largest input each target takes: the command-line slot less its NUL, a
# registry file of a few keys, an image with headers and a 2048-byte slot, a
# Windows program.
declare -A MAX_LEN=([version]=64 [atoml]=64 [options]=2047 [registry]=16384 [slot]=65536 [settings]=4096
                   [resources]=131072 [manifest]=4096)
declare -A DICT=([options]=fuzz/options.dict [registry]=fuzz/registry.dict)

failed=0
for target in "${TARGETS[@]}"; do
    log=$BUILD/logs/$target.log
    flags=(-max_total_time="$SECONDS_EACH" -max_len="${MAX_LEN[$target]}" -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target-")
    [[ -n ${DICT[$target]:-} ]] && flags+=(-dict="${DICT[$target]}")
    if "$BUILD/fuzz/fuzz_$target" "${flags[@]}" "$BUILD/corpus/$target" >"$log" 2>&1; then
        result=ok
    else
        result=FOUND
        failed=1
    fi
    stat() { sed -n "s/^stat::$1: *//p" "$log"; }
    runs=$(stat number_of_executed_units)
    rate=$(stat average_exec_per_sec)
    cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    printf '%-5s fuzz_%-8s %s s, %s runs (%s/s), %s, %s corpus files, peak %s MB\n' "$result" "$target" \
        "$SECONDS_EACH" "${runs:-?}" "${rate:-?}" "${cover:-?}" "$(ls "$BUILD/corpus/$target" | wc -l)" \
        "$(stat peak_rss_mb)"
    [[ $result == ok ]] || grep -m1 -A12 -E '^==[0-9]+==ERROR|deadly signal|Test unit written' "$log" || true
done
exit $failed
