#!/usr/bin/env bash
# Builds, tests and demonstrates the project.
#   ./build.sh demo   build, pack the bundled example into an installer and run it
#   ./build.sh test   build every configuration and run every test
#   ./build.sh build | asan | win64   build one configuration only
#   ./build.sh fuzz [TARGET] [SECONDS]  build the fuzz targets (clang, ASan+UBSan) and run
#                                     each (or TARGET) for SECONDS (default 300)
#   ./build.sh seeds                  write the seed corpus fuzz/corpus from zubpack's output
#   ./build.sh tsan                   zubpack and its tests with ThreadSanitizer (clang): the
#                                     packer's threads over every method
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

PACKAGES=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev mingw-w64 libcli11-dev
          python3 time)
WINE_PACKAGES=(wine wine64 xvfb osslsigncode openssl)
FUZZ_PACKAGES=(clang libclang-rt-dev)

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/zub-apt.log 2>&1; then
    apt-get update >/dev/null 2>&1 || true
    apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/zub-apt.log 2>&1 ||
      { cat /tmp/zub-apt.log >&2; return 1; }
  fi
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

build_release() {
  configure build -DCMAKE_BUILD_TYPE=Release
  ninja -C build -j"$JOBS"
}
build_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZUB_SANITIZE=ON
  ninja -C build-asan -j"$JOBS"
}
build_win64() {
  configure build-win64 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
  ninja -C build-win64 -j"$JOBS"
}

# zubpack's worker threads under ThreadSanitizer: the pack tests that run
# them, then a threaded create of the sources at every kind of level, non-solid
# and solid.
run_tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
  ninja -C build-tsan -j"$JOBS" zubpack test_pack
  export TSAN_OPTIONS=halt_on_error=1
  build-tsan/tests/test_pack --gtest_brief=1 --gtest_filter='PackThreads*:PackCli.*:MethodSwitch*'
  local out
  out=$(mktemp -d)
  for options in "-m1" "-m3" "-m5 --method lz" "-m2 --method ppmd" "-s -m3" "-s -m5 --method lz"; do
    # shellcheck disable=SC2086
    build-tsan/zubpack create -q -T4 $options "$out/src.zub" src
    build-tsan/zubpack test -q "$out/src.zub"
    rm -f "$out/src.zub"
  done
  rm -rf "$out"
  echo "tsan: clean"
}

build_fuzz() {
  configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZUB_FUZZ=ON -DZUB_TESTS=OFF
  ninja -C build-fuzz -j"$JOBS" $(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
}

# run_fuzz TARGET SECONDS: a working corpus in build-fuzz/corpus starts from
# the committed seeds; crash inputs land in build-fuzz/crashes/TARGET (copy
# them into fuzz/regressions/TARGET once fixed, so that the tests replay them).
run_fuzz() {
  local target=$1 seconds=$2
  local corpus=build-fuzz/corpus/$target crashes=build-fuzz/crashes/$target
  mkdir -p "$corpus" "$crashes"
  [ -d "fuzz/corpus/$target" ] && cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  local extra=()
  [ -f fuzz/zub.dict ] && extra=(-dict=fuzz/zub.dict)
  # fuzz/TARGET.options: more libFuzzer flags for one target, one per line.
  [ -f "fuzz/$target.options" ] && mapfile -t -O ${#extra[@]} extra < "fuzz/$target.options"
  echo "== $target for ${seconds}s"
  [ -x "build-fuzz/fuzz/$target" ] || { echo "no fuzz target $target" >&2; return 1; }
  # Inputs kept from earlier runs are not this run's findings.
  local stamp=$crashes/.started
  touch "$stamp"
  build-fuzz/fuzz/"$target" "$corpus" "${extra[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb=3072 -timeout=30 -artifact_prefix="$crashes/" 2>&1 |
    grep -E '^stat::|ERROR|SUMMARY|Test unit written|^#[0-9]+[[:space:]]+DONE|^Done' || true
  local found
  found=$(find "$crashes" -type f -newer "$stamp" ! -name .started)
  if [ -n "$found" ]; then
    echo "$target: crash inputs of this run in $crashes:" $found >&2
    return 1
  fi
}

run_tests() { # dir
  (cd "$1" && ctest --output-on-failure -j"$JOBS")
}

cmd=${1:-}
case "$cmd" in
  build) install_packages "${PACKAGES[@]}"; build_release ;;
  asan) install_packages "${PACKAGES[@]}"; build_asan ;;
  win64) install_packages "${PACKAGES[@]}"; build_win64 ;;
  seeds)
    install_packages "${PACKAGES[@]}"
    build_release
    ninja -C build -j"$JOBS" zub_fuzz_seeds
    build/fuzz/zub_fuzz_seeds fuzz/corpus
    ;;
  tsan) install_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"; run_tsan ;;
  fuzz)
    install_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    build_fuzz
    status=0
    for t in $(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//'); do
      [ -n "${2:-}" ] && [ "$2" != "$t" ] && continue
      run_fuzz "$t" "${3:-300}" || status=1
    done
    exit $status
    ;;
  demo)
    install_packages "${PACKAGES[@]}"
    build_release
    exec "$ROOT/examples/demo.sh" "$ROOT/build"
    ;;
  test)
    install_packages "${PACKAGES[@]}"
    echo "== release build and tests"
    build_release
    run_tests build
    echo "== ASan+UBSan build and tests"
    build_asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    echo "== Windows cross build"
    build_win64
    echo "== Windows module and unit tests under Wine"
    if install_packages "${WINE_PACKAGES[@]}"; then
      tests/wine/run_wine_checks.sh build-win64 build
    elif [ -n "${CI:-}" ]; then
      exit 1
    else
      echo "skipped: Wine is not installed"
    fi
    echo "all tests passed"
    ;;
  *)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
