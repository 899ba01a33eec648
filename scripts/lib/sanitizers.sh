#!/usr/bin/env bash
# Sanitizer builds of the host's tests, used by scripts/test and scripts/fuzz.
#   sanitizers.sh build asan   clang, address + undefined-behaviour sanitizers, into build/asan: the unit
#                              and GTK test binaries plus the fuzz targets (one tree serves both)
#   sanitizers.sh build tsan   GCC, thread sanitizer, into build/tsan: the host's mock-backend test binary
#   sanitizers.sh configure asan   only configures build/asan (scripts/fuzz builds its targets there)
#   sanitizers.sh run asan|tsan CMD...   runs CMD with that sanitizer's options
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

asan_env() {
  # Leaks count; the platform libraries' own one-time allocations are suppressed by library.
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lib/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
tsan_env() {
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
}

configure_asan() {
  # clang for libFuzzer; -O1 keeps the reports readable and the runs quick. Reports need line tables
  # only: full debug information costs a fifth of the build time.
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DQELT_SANITIZE=ON -DQELT_FUZZ=ON >/dev/null
}

case "${1:-} ${2:-}" in
  "configure asan")
    configure_asan
    ;;
  "build asan")
    tree=build/asan
    configure_asan || exit 1
    targets=(shell_tests qelt_tests shell_gtk_tests)
    for harness in shell/fuzz/fuzz_*.cpp src/fuzz/fuzz_*.cpp; do targets+=("$(basename "$harness" .cpp)"); done
    cmake --build "$tree" -j"$(nproc)" --target "${targets[@]}"
    ;;
  "build tsan")
    tree=build/tsan
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DQELT_SANITIZE=thread >/dev/null || exit 1
    cmake --build "$tree" -j"$(nproc)" --target qelt_tests
    ;;
  "run asan")
    shift 2
    asan_env
    exec "$@"
    ;;
  "run tsan")
    shift 2
    tsan_env
    exec "$@"
    ;;
  *)
    sed -n '2,6p' "$0" >&2
    exit 2
    ;;
esac
