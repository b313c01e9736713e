#!/usr/bin/env bash
# The cipher's costs against the openssl command-line tool, in one run (ratios
# are ours / theirs):
#   aes      AES-128-CBC decryption of 16 KiB pieces: our bytes per second over
#            `openssl speed -evp aes-128-cbc -decrypt` (target at least 0.5)
#   derive   one key derivation (an 8-character password with a salt) against
#            the time openssl's SHA-1 needs for the same number of bytes, from
#            `openssl speed -evp sha1` at 16 KiB (target at most 2)
#   install  extracting an encrypted LZ archive against the same archive
#            unencrypted, processor time, best of ZUB_RUNS (target at most 1.15)
# Usage: bench/crypt_compare.sh [BUILD_DIR]   (default: build-release beside this
# folder, configured with -DCMAKE_BUILD_TYPE=Release -DZUB_BENCH=ON).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-release}
runs=${ZUB_RUNS:-3}
seconds=${ZUB_SECONDS:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_BENCH=ON > /dev/null
ninja -C "$build" zubpack zub_crypt_timing > /dev/null
command -v openssl > /dev/null || { echo "crypt_compare.sh: openssl is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/zub-crypt-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
# Bytes per second of the last 16384-byte column of `openssl speed` (given in kB/s).
openssl_rate() {
  openssl speed -seconds "$seconds" -bytes 16384 "$@" 2> /dev/null |
    awk 'END { v = $NF; sub("k", "", v); printf "%.0f", v * 1000 }'
}

read -r ours path < <("$build/zub_crypt_timing" aes "$seconds")
theirs=$(openssl_rate -evp aes-128-cbc -decrypt)
echo "aes-128-cbc decrypt: ours $((ours / 1000000)) MB/s ($path), openssl $((theirs / 1000000)) MB/s," \
  "ratio $(ratio "$ours" "$theirs") (target >= 0.5)"

read -r derive hashed < <("$build/zub_crypt_timing" derive 8)
sha=$(openssl_rate -evp sha1)
sha_time=$(awk -v n="$hashed" -v r="$sha" 'BEGIN { printf "%.6f", n / r }')
echo "key derivation: ours ${derive}s for $hashed bytes, openssl sha1 ${sha_time}s," \
  "ratio $(ratio "$derive" "$sha_time") (target <= 2)"

# About 40 MB of text-like data, packed at -m3 with and without a password.
python3 - "$work/data.txt" << 'PY'
import random, sys
random.seed(5)
words = ["static", "const", "return", "value", "index", "buffer", "length", "table", "window"]
with open(sys.argv[1], "w") as f:
    for i in range(3_000_000):
        f.write(random.choice(words) + " " + str(random.randrange(100000)) + "\n")
PY
printf 'benchmark password\n' > "$work/pw"
"$build/zubpack" create -m3 "$work/plain.zub" "$work/data.txt" > /dev/null
"$build/zubpack" create -m3 --password-file "$work/pw" "$work/enc.zub" "$work/data.txt" > /dev/null
best_cpu() {
  local best="" t
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    t=$( { TIMEFORMAT='%U %S'; time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
plain=$(best_cpu "$build/zubpack" extract "$work/plain.zub" "$work/out")
enc=$(best_cpu "$build/zubpack" extract --password-file "$work/pw" "$work/enc.zub" "$work/out")
cmp "$work/data.txt" "$work/out/data.txt"
echo "install (extract -m3, $(stat -c %s "$work/data.txt") bytes): encrypted ${enc}s, plain ${plain}s," \
  "ratio $(ratio "$enc" "$plain") (target <= 1.15)"
