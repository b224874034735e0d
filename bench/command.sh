#!/bin/bash
# icvconv -j: 1 GB of Japanese UTF-8 (the Japanese manual pages, repeated)
# into eucJP and into PCK, to /dev/null, on 1, 2, 4 and 8 threads; then
# -o FILE against cp FILE and sync.  Each time is the best of five runs.
#
#   bench/icvconv_jobs.sh BUILD_DIR [WORK_DIR]
#
# Needs the manpages-ja package (apt-get install manpages-ja) and about
# 3 GB free in WORK_DIR (default: a temporary directory, removed after).
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR [WORK_DIR]}" && pwd)
icvconv=$build/bin/icvconv
work=${2:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
[ -d /usr/share/man/ja ] || { echo "no /usr/share/man/ja: apt-get install manpages-ja" >&2; exit 1; }

corpus=$work/ja-1g.txt
if [ ! -s "$corpus" ]; then
    find /usr/share/man/ja -type f -name '*.gz' | sort | xargs zcat >"$work/base.txt"
    : >"$corpus"
    while [ "$(stat -c %s "$corpus")" -lt 1000000000 ]; do cat "$work/base.txt" >>"$corpus"; done
fi
size=$(stat -c %s "$corpus")
cat "$corpus" >/dev/null # into the page cache

# best_of CMD...: the least wall time of three runs, in seconds.
best_of() {
    local best="" t TIMEFORMAT=%R
    for _ in 1 2 3 4 5; do
        t=$({ time "$@" >/dev/null 2>/dev/null; } 2>&1)
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

echo "input: $size bytes of UTF-8; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| to | -j 1 | -j 2 | -j 4 | -j 8 | speed-up at 8 |\n|---|---|---|---|---|---|\n'
for to in eucJP PCK; do
    row="| $to"
    one=""
    for j in 1 2 4 8; do
        t=$(best_of "$icvconv" -j "$j" -f UTF-8 -t "$to" --unmapped=question -o /dev/null "$corpus")
        [ -z "$one" ] && one=$t
        row="$row | $t s"
        last=$t
    done
    echo "$row | $(awk "BEGIN{printf \"%.1fx\", $one / $last}") |"
done

out=$work/out.euc
copy=$work/copy.txt
t_conv1=$(best_of sh -c "'$icvconv' -j 1 -f UTF-8 -t eucJP --unmapped=question -o '$out' '$corpus'")
t_conv8=$(best_of sh -c "'$icvconv' -j 8 -f UTF-8 -t eucJP --unmapped=question -o '$out' '$corpus'")
t_cp=$(best_of sh -c "cp '$corpus' '$copy' && sync '$copy'")
echo
echo "| into a file | time |"
echo "|---|---|"
echo "| icvconv -j 1 -o FILE (eucJP, $(stat -c %s "$out") bytes, synced) | $t_conv1 s |"
echo "| icvconv -j 8 -o FILE | $t_conv8 s |"
echo "| cp FILE COPY && sync COPY ($size bytes) | $t_cp s |"
rm -f "$out" "$copy"
