#!/usr/bin/env bash
# Compares zubpack with the common compressors on the benchmark corpus, in one run:
#   sizes      our -m3 and -m5 archives against gzip -9, bzip2 -9, xz -6 and zstd -19
#   test time  zubpack test of the -m3 archive against gzip -t, xz -t, zstd -t, bzip2 -t,
#              and of the -m5 archive against gzip -t
#   pack time  zubpack create -m3 against gzip -6
#   code       exe.bin at -m5 with and without filters against xz -6 and xz with its x86
#              filter before LZMA2 at preset 6 (written --x86 --lzma2=preset=6: a bare -6
#              after --x86 would replace the filter chain), and the -m5 test time
#              against gzip -t
#   PPMd       -m5 --method ppmd against xz -6 and bzip2 -9, its test time against
#              bzip2 -t and its peak memory; -m5 auto against the better of LZ and PPMd
#   stored     extracting a 200 MB stored entry against cat into the same folder
#   threads    create -m3 -T2 of a 300 MB mixed tree (headers, Python sources,
#              programs) against tar piped into zstd -3 -T2, wall and processor
#              time; solid archives on one thread and on two (the tree's
#              Python part at -m3, text.tar at -m5 with LZ), wall time;
#   levels     -m5 against -m3 on text.tar (LZ, and the default method) in
#              processor time
# Ratios are ours / theirs: below 1 means smaller or faster. Times are processor
# time (user + system) of the whole command, the best of ZUB_RUNS runs (default 3), so
# that other work on a busy machine disturbs them less; the stored-entry line compares
# wall times, as it is about the disk.
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build-release beside this folder;
# configured with -DCMAKE_BUILD_TYPE=Release). Environment: ZUB_CORPUS (corpus
# folder, default /tmp/zub-corpus), ZUB_MAKE_CORPUS (the corpus script), ZUB_RUNS.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-release}
zubpack=$build/zubpack
corpus=${ZUB_CORPUS:-/tmp/zub-corpus}
make_corpus=${ZUB_MAKE_CORPUS:-/work/shared/bench/make-corpus.sh}
runs=${ZUB_RUNS:-3}

if [ ! -x "$zubpack" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  ninja -C "$build" zubpack > /dev/null
fi
for tool in gzip bzip2 xz zstd; do
  command -v "$tool" > /dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
"$make_corpus" "$corpus" > /dev/null

work=$(mktemp -d /tmp/zub-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# best_time CMD...: the shortest processor time (user + system) of $runs runs, in
# seconds; best_wall the same for wall time. Commands may be shell functions.
measure() {  # measure FIELD CMD...: FIELD 1 is wall time, 2 processor time
  local field=$1 best="" t
  shift
  for ((i = 0; i < runs; i++)); do
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2>&1 || echo FAIL >&2; } 2>&1 )
    case "$t" in *FAIL*) echo "compare.sh: failed: $*" >&2; exit 1 ;; esac
    t=$(echo "$t" | awk -v f="$field" '{ if (f == 1) print $1; else printf "%.3f", $2 + $3 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
best_time() { measure 2 "$@"; }
best_wall() { measure 1 "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
size() { stat -c %s "$1"; }

pack() {  # pack LEVEL FILE OUT
  rm -f "$3"
  "$zubpack" create "-m$1" "$3" "$2"
}

absolute=""
printf '%-11s %10s %10s | %7s %7s %7s %7s | %7s | %6s %6s %6s %6s %6s | %6s\n' \
  file m3 m5 gzip-9 bzip2-9 xz-6 zstd-19 m3/gz-9 gz-t xz-t zstd-t bz2-t m5gz-t m3/gz6
printf '%-11s %10s %10s | %31s | %7s | %34s | %6s\n' \
  "" bytes bytes "m5 size / theirs" "" "test time / theirs" "time"
for path in "$corpus"/*; do
  name=$(basename "$path")
  dir=$work/$name.d
  mkdir -p "$dir"
  pack 3 "$path" "$dir/m3.zub" > /dev/null
  pack 5 "$path" "$dir/m5.zub" > /dev/null
  gzip -9 -c "$path" > "$dir/f.gz"
  bzip2 -9 -c "$path" > "$dir/f.bz2"
  xz -6 -c "$path" > "$dir/f.xz"
  zstd -q -19 -c "$path" > "$dir/f.zst"
  m3=$(size "$dir/m3.zub")
  m5=$(size "$dir/m5.zub")

  ours_test=$(best_time "$zubpack" test "$dir/m3.zub")
  ours_test5=$(best_time "$zubpack" test "$dir/m5.zub")
  gz_t=$(best_time gzip -t "$dir/f.gz")
  xz_t=$(best_time xz -t "$dir/f.xz")
  zst_t=$(best_time zstd -q -t "$dir/f.zst")
  bz_t=$(best_time bzip2 -t "$dir/f.bz2")
  ours_pack=$(best_time pack 3 "$path" "$dir/again.zub")
  gz_pack=$(best_time sh -c 'gzip -6 -c "$1" > "$2"' sh "$path" "$dir/f6.gz")

  printf '%-11s %10d %10d | %7s %7s %7s %7s | %7s | %6s %6s %6s %6s %6s | %6s\n' "$name" "$m3" "$m5" \
    "$(ratio "$m5" "$(size "$dir/f.gz")")" "$(ratio "$m5" "$(size "$dir/f.bz2")")" \
    "$(ratio "$m5" "$(size "$dir/f.xz")")" "$(ratio "$m5" "$(size "$dir/f.zst")")" \
    "$(ratio "$m3" "$(size "$dir/f.gz")")" \
    "$(ratio "$ours_test" "$gz_t")" "$(ratio "$ours_test" "$xz_t")" \
    "$(ratio "$ours_test" "$zst_t")" "$(ratio "$ours_test" "$bz_t")" \
    "$(ratio "$ours_test5" "$gz_t")" "$(ratio "$ours_pack" "$gz_pack")"
  absolute+=$(printf '%-11s test -m3 %6ss, -m5 %6ss (gzip -t %6ss)  create -m3 %6ss (gzip -6 %6ss)' \
    "$name" "$ours_test" "$ours_test5" "$gz_t" "$ours_pack" "$gz_pack")$'\n'
  rm -rf "$dir"
done
echo
echo "processor seconds:"
printf '%s' "$absolute"

# Executable code: the filters against xz with and without its x86 filter.
exe=$corpus/exe.bin
if [ -f "$exe" ]; then
  pack 5 "$exe" "$work/exe5.zub" > /dev/null
  rm -f "$work/exe5n.zub"
  "$zubpack" create -m5 --no-filters "$work/exe5n.zub" "$exe" > /dev/null
  xz -6 -c "$exe" > "$work/exe.xz"
  xz --x86 --lzma2=preset=6 -c "$exe" > "$work/exe86.xz"
  gzip -9 -c "$exe" > "$work/exe.gz"
  f5=$(size "$work/exe5.zub")
  n5=$(size "$work/exe5n.zub")
  x6=$(size "$work/exe.xz")
  x86=$(size "$work/exe86.xz")
  t5=$(best_time "$zubpack" test "$work/exe5.zub")
  tn=$(best_time "$zubpack" test "$work/exe5n.zub")
  tg=$(best_time gzip -t "$work/exe.gz")
  echo
  echo "exe.bin -m5: $f5 bytes with filters, $n5 without; xz -6 $x6, xz --x86 -6 $x86"
  echo "  -m5 / xz -6 $(ratio "$f5" "$x6"), -m5 / xz --x86 -6 $(ratio "$f5" "$x86")," \
    "without filters $(ratio "$n5" "$x6") and $(ratio "$n5" "$x86")"
  echo "  test ${t5}s with filters, ${tn}s without, gzip -t ${tg}s:" \
    "speed $(ratio "$tg" "$t5") and $(ratio "$tg" "$tn") x gzip -t"
fi
# PPMd at -m5: its size against xz -6 and bzip2 -9, its extraction (zubpack test) against
# bzip2 -t with the peak memory of that extraction, and -m5 auto against the better of
# pure LZ and pure PPMd (auto/best), for every corpus file.
pack_method() {  # pack_method METHOD FILE OUT
  rm -f "$3"
  "$zubpack" create -m5 --method "$1" "$3" "$2" > /dev/null
}
echo
printf '%-11s %10s %7s %7s | %7s %9s | %10s %10s %9s\n' \
  file ppmd-m5 /xz-6 /bz2-9 /bz2-t peak-KiB lz-m5 auto-m5 auto/best
for path in "$corpus"/*; do
  name=$(basename "$path")
  dir=$work/$name.p
  mkdir -p "$dir"
  pack_method ppmd "$path" "$dir/ppmd.zub"
  pack_method lz "$path" "$dir/lz.zub"
  pack_method auto "$path" "$dir/auto.zub"
  xz -6 -c "$path" > "$dir/f.xz"
  bzip2 -9 -c "$path" > "$dir/f.bz2"
  ppmd=$(size "$dir/ppmd.zub")
  lz=$(size "$dir/lz.zub")
  auto=$(size "$dir/auto.zub")
  best=$((ppmd < lz ? ppmd : lz))
  ours_t=$(best_time "$zubpack" test "$dir/ppmd.zub")
  bz_t=$(best_time bzip2 -t "$dir/f.bz2")
  peak=$( { /usr/bin/time -f '%M' "$zubpack" test "$dir/ppmd.zub" > /dev/null; } 2>&1 | tail -1)
  printf '%-11s %10d %7s %7s | %7s %9s | %10d %10d %9s\n' "$name" "$ppmd" \
    "$(ratio "$ppmd" "$(size "$dir/f.xz")")" "$(ratio "$ppmd" "$(size "$dir/f.bz2")")" \
    "$(ratio "$ours_t" "$bz_t")" "$peak" "$lz" "$auto" "$(ratio "$auto" "$best")"
  rm -rf "$dir"
done

# A 200 MB stored entry: extraction against cat into the same folder.
big=$work/big.bin
head -c 209715200 /dev/urandom > "$big"
pack 0 "$big" "$work/stored.zub" > /dev/null
extract_stored() { rm -rf "$work/out"; mkdir "$work/out"; "$zubpack" extract "$work/stored.zub" "$work/out"; }
cat_stored() { rm -rf "$work/out"; mkdir "$work/out"; cat "$big" > "$work/out/big.bin"; }
ours_x=$(best_wall extract_stored)
cat_x=$(best_wall cat_stored)
echo
echo "stored 200 MB: extract ${ours_x}s, cat ${cat_x}s, ratio $(ratio "$ours_x" "$cat_x")"

# Threads: a 300 MB tree of headers, Python sources and programs, packed at -m3
# on two threads against tar into zstd -3 on two threads (wall time, as it is
# about the threads, and processor time beside it); and -m5 against -m3 on
# text.tar with the LZ method and with the method zubpack chooses, in
# processor time.
tree=$work/tree
mkdir -p "$tree/bin"
cp -rL /usr/include "$tree/include" 2> /dev/null || true
cp -rL /usr/lib/python3.11 "$tree/python" 2> /dev/null || true
total=$(du -sb "$tree" | cut -f1)
for f in /usr/bin/*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  [ "$total" -lt 314572800 ] || break
  cp "$f" "$tree/bin/"
  total=$((total + $(stat -c %s "$f")))
done
pack_tree() { rm -f "$work/tree.zub"; "$zubpack" create -m3 -T2 "$work/tree.zub" "$tree"; }
zstd_tree() { tar cf - -C "$work" tree | zstd -q -3 -T2 > "$work/tree.tar.zst"; }
tree_wall=$(best_wall pack_tree)
zstd_wall=$(best_wall zstd_tree)
tree_cpu=$(best_time pack_tree)
zstd_cpu=$(best_time zstd_tree)
echo
echo "tree $((total / 1048576)) MB: create -m3 -T2 ${tree_wall}s wall (${tree_cpu}s processor)," \
  "tar | zstd -3 -T2 ${zstd_wall}s (${zstd_cpu}s): wall $(ratio "$tree_wall" "$zstd_wall")," \
  "processor $(ratio "$tree_cpu" "$zstd_cpu")"
# Solid: the tree's Python part packed solid at -m3 (the default method) and
# text.tar solid at -m5 with LZ, on one thread and on two (wall time; the
# archives are the same).
pack_solid() {  # pack_solid THREADS LEVEL INPUT [OPTION...]
  local threads=$1 level=$2 input=$3
  shift 3
  rm -f "$work/solid.zub"
  "$zubpack" create -s "-m$level" -T"$threads" "$@" "$work/solid.zub" "$input"
}
solid_row() {  # solid_row LEVEL INPUT [OPTION...]
  local one two
  one=$(best_wall pack_solid 1 "$@")
  two=$(best_wall pack_solid 2 "$@")
  echo "solid -m$1 $(basename "$2")${3:+ ${*:3}}: -T1 ${one}s, -T2 ${two}s wall," \
    "-T2 / -T1 $(ratio "$two" "$one")"
}
solid_row 3 "$tree/python"
solid_row 5 "$corpus/text.tar" --method lz
pack_lz() {  # pack_lz LEVEL
  rm -f "$work/lz$1.zub"
  "$zubpack" create "-m$1" --method lz "$work/lz$1.zub" "$corpus/text.tar"
}
lz3=$(best_time pack_lz 3)
lz5=$(best_time pack_lz 5)
echo "text.tar LZ: -m3 ${lz3}s $(size "$work/lz3.zub") bytes, -m5 ${lz5}s" \
  "$(size "$work/lz5.zub") bytes: time -m5 / -m3 $(ratio "$lz5" "$lz3")"
pack_default() {  # pack_default LEVEL: the method zubpack chooses itself
  rm -f "$work/default$1.zub"
  "$zubpack" create "-m$1" "$work/default$1.zub" "$corpus/text.tar"
}
default3=$(best_time pack_default 3)
default5=$(best_time pack_default 5)
echo "text.tar default method: -m3 ${default3}s $(size "$work/default3.zub") bytes," \
  "-m5 ${default5}s $(size "$work/default5.zub") bytes: time -m5 / -m3 $(ratio "$default5" "$default3")"
