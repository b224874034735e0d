#!/bin/bash
# The command: icvconv on a large file of Japanese UTF-8 (the Japanese
# manual pages, repeated), against its own targets and the peer commands.
# Prints Markdown tables; icv_bench runs it as its `command` section.
#
#   bench/command.sh ICVCONV CACHE_DIR MAN_DIR [MB [RUNS [COPY_MB]]]
#
# MB: the size of the text (default 1000, built once in CACHE_DIR); RUNS:
# each time is the best of that many (default 3); COPY_MB: the size of the
# file that plain reads and writes in the page cache are timed on (default
# 4096), the measure of what the machine gives 8 threads.  Needs about
# 8 x MB + COPY_MB of free space in CACHE_DIR.  A peer command that is not
# installed is named as missing.
set -eu
icvconv=${1:?usage: $0 ICVCONV CACHE_DIR MAN_DIR [MB [RUNS [COPY_MB]]]}
cache=${2:?}
man=${3:?}
mb=${4:-1000}
runs=${5:-3}
copy_mb=${6:-4096}

if [ ! -x "$icvconv" ]; then
    echo "command: no icvconv at $icvconv: not built"
    exit 0
fi
if [ ! -d "$man" ]; then
    echo "command: no manual pages at $man (apt-get install manpages-ja)"
    exit 0
fi
mkdir -p "$cache"
size=$((mb * 1000000))
text=$cache/command-ja-${mb}MB.utf8
if [ ! -s "$text" ] || [ "$(stat -c %s "$text")" -lt "$size" ]; then
    base=$cache/command-ja-base.utf8
    : >"$base"
    # Each page as UTF-8: a page in EUC-JP is converted first.
    find "$man" -type f -name '*.gz' | LC_ALL=C sort | while read -r page; do
        zcat "$page" >"$base.page"
        if ! "$icvconv" -f UTF-8 -t UTF-8 -o /dev/null "$base.page" 2>/dev/null; then
            "$icvconv" -f eucJP -t UTF-8 --illegal=replace -o "$base.page.u" "$base.page" \
                2>/dev/null || true
            mv "$base.page.u" "$base.page"
        fi
        cat "$base.page" >>"$base"
    done
    rm -f "$base.page"
    [ -s "$base" ] || { echo "command: no pages under $man"; exit 0; }
    : >"$text.new"
    while [ "$(stat -c %s "$text.new")" -lt "$size" ]; do cat "$base" >>"$text.new"; done
    mv "$text.new" "$text"
    rm -f "$base"
fi
euc=$text.euc
pck=$text.pck
[ -s "$euc" ] || "$icvconv" -j 8 -f UTF-8 -t eucJP --unmapped=question -o "$euc" "$text"
[ -s "$pck" ] || "$icvconv" -j 8 -f UTF-8 -t PCK --unmapped=question -o "$pck" "$text"
# The codes the guesser reads a unit at a time otherwise: guessed only.
jis=$text.jis
u16=$text.utf16le
u32=$text.utf32le
[ -s "$jis" ] || "$icvconv" -j 8 -f UTF-8 -t ISO-2022-JP --unmapped=question -o "$jis" "$text"
[ -s "$u16" ] || "$icvconv" -j 8 -f UTF-8 -t UTF-16LE -o "$u16" "$text"
[ -s "$u32" ] || "$icvconv" -j 8 -f UTF-8 -t UTF-32LE -o "$u32" "$text"
bytes=$(stat -c %s "$text")
cat "$text" "$euc" "$pck" "$jis" "$u16" "$u32" >/dev/null # into the page cache

now() { date +%s.%N; }
# best CMD...: the least wall time of RUNS runs, in seconds; "failed" when
# the command's status is not 0 (or 1 for the peers that say 1 for what
# they dropped).
best() {
    local b="" t0 t1 t status
    for _ in $(seq "$runs"); do
        t0=$(now)
        status=0
        "$@" >/dev/null 2>&1 || status=$?
        t1=$(now)
        if [ "$status" -gt 1 ]; then
            echo failed
            return
        fi
        t=$(awk "BEGIN{printf \"%.3f\", $t1 - $t0}")
        if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
    done
    echo "$b"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
# verdict RATIO OP TARGET: met or missed
verdict() { awk "BEGIN{print ($1 $2 $3) ? \"met\" : \"**missed**\"}"; }
conv() { "$icvconv" -j "$1" -f UTF-8 -t "$2" --unmapped=question -o /dev/null "$text"; }

echo "command: $((bytes / 1000000)) MB of UTF-8 text ($(basename "$text")), best of $runs runs," \
    "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| into, to /dev/null | MB | -j 1 | -j 8 | -j 8 against -j 1 | target: 4x or more |"
echo "|---|---:|---:|---:|---:|---|"
declare -A one eight
for to in eucJP PCK; do
    t1=$(best conv 1 "$to")
    t8=$(best conv 8 "$to")
    one[$to]=$t1
    eight[$to]=$t8
    r=$(ratio "$t1" "$t8")
    echo "| $to | $((bytes / 1000000)) | $t1 s | $t8 s | ${r}x | $(verdict "$r" ">=" 4) |"
done

# What the machine gives 8 threads: one dd against 8 of an eighth each, on
# a file in the page cache (reads), and over its pages (writes, not synced).
file=$cache/command-copy.bin
dd if=/dev/zero of="$file" bs=1M count="$copy_mb" status=none
cat "$file" >/dev/null
eighth=$((copy_mb / 8))
eight_dd() { # eight_dd read|write
    local k
    for k in 0 1 2 3 4 5 6 7; do
        if [ "$1" = read ]; then
            dd if="$file" of=/dev/null bs=1M skip=$((k * eighth)) count="$eighth" status=none &
        else
            dd if=/dev/zero of="$file" bs=1M seek=$((k * eighth)) count="$eighth" conv=notrunc \
                status=none &
        fi
    done
    wait
}
read1() { dd if="$file" of=/dev/null bs=1M count=$((8 * eighth)) status=none; }
write1() { dd if=/dev/zero of="$file" bs=1M count=$((8 * eighth)) conv=notrunc status=none; }
echo
echo "| page cache, $((8 * eighth)) MiB | 1 dd | 8 dd of an eighth each | 8 against 1 |"
echo "|---|---:|---:|---:|"
r1=$(best read1)
r8=$(best eight_dd read)
echo "| read | $r1 s | $r8 s | $(ratio "$r1" "$r8")x |"
w1=$(best write1)
w8=$(best eight_dd write)
echo "| write | $w1 s | $w8 s | $(ratio "$w1" "$w8")x |"
rm -f "$file"

out=$cache/command-out.euc
copy=$cache/command-copy.utf8
into_file() { "$icvconv" -j "$1" -f UTF-8 -t eucJP --unmapped=question -o "$out" "$text"; }
copy_sync() { cp "$text" "$copy" && sync "$copy"; }
tc=$(best copy_sync)
echo
echo "| into a file (synced) | time | against cp and sync | target: 1.2x or less |"
echo "|---|---:|---:|---|"
echo "| \`cp FILE COPY && sync COPY\` ($((bytes / 1000000)) MB) | $tc s | 1.00x | |"
for j in 1 8; do
    t=$(best into_file "$j")
    r=$(ratio "$t" "$tc")
    echo "| \`icvconv -j $j -o FILE\` (eucJP, $(($(stat -c %s "$out") / 1000000)) MB) | $t s |" \
        "${r}x | $(verdict "$r" "<=" 1.2) |"
done
rm -f "$out" "$copy"

# The peers, one thread each, one run: glibc's EUC-JP and CP932, nkf, ICU's EUC-JP
# and ibm-943 (its PCK); characters they cannot write are dropped or
# substituted, as with icvconv's '?'.
peer() { # peer NAME TO: the command line of a peer, empty when it is missing
    case $1 in
    iconv) command -v iconv >/dev/null && echo "iconv -c -f UTF-8 -t $([ "$2" = eucJP ] && echo EUC-JP || echo CP932)" ;;
    nkf) command -v nkf >/dev/null && echo "nkf -W $([ "$2" = eucJP ] && printf -- -e || printf -- -s)" ;;
    uconv) command -v uconv >/dev/null && echo "uconv -f UTF-8 -t $([ "$2" = eucJP ] && echo EUC-JP || echo ibm-943) --callback substitute" ;;
    esac
}
echo
echo "| into, to /dev/null | command | time | icvconv -j 1 is | icvconv -j 8 is |"
echo "|---|---|---:|---:|---:|"
for to in eucJP PCK; do
    for name in iconv nkf uconv; do
        cmd=$(peer "$name" "$to" || true)
        if [ -z "$cmd" ]; then
            echo "| $to | $name: not installed | | | |"
            continue
        fi
        # shellcheck disable=SC2086 # the command line is split on purpose
        t=$(runs=1 best $cmd "$text") # once: they take seconds to half a minute
        if [ "$t" = failed ]; then
            echo "| $to | \`$cmd\` | failed | | |"
            continue
        fi
        echo "| $to | \`$cmd\` | $t s | $(ratio "$t" "${one[$to]}")x faster |" \
            "$(ratio "$t" "${eight[$to]}")x faster |"
    done
done

guess() { "$icvconv" --guess "$1"; }
echo
echo "| \`icvconv --guess\` of | MB | guess | against icvconv -j 1 UTF-8 to eucJP (${one[eucJP]} s) | target: under 0.25x |"
echo "|---|---:|---:|---:|---|"
for f in "$text" "$euc" "$pck" "$jis" "$u16" "$u32"; do
    t=$(best guess "$f")
    r=$(ratio "$t" "${one[eucJP]}")
    echo "| $(guess "$f" | sed 's/^[^:]*: *//') | $(($(stat -c %s "$f") / 1000000)) | $t s | ${r}x |" \
        "$(verdict "$r" "<" 0.25) |"
done
