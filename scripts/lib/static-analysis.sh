#!/usr/bin/env bash
# Static analysis of the host's C++ (shell/ and src/): `static-analysis.sh tidy` runs clang-tidy with the
# repo's .clang-tidy, `static-analysis.sh cppcheck` runs cppcheck. Each exits non-zero on any finding.
# Compile commands come from a configure-only clang tree in build/tidy (nothing is compiled there but
# the precompiled headers).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
jobs=$(nproc)

# Our own translation units; generated asset sources live in the build tree and are left out.
sources() { find shell src -name '*.cpp' | sort; }
# clang-tidy also reads the benchmarks. Tests first: they cost the most, so the parallel jobs end together.
tidy_sources() {
  find shell/tests src/tests -name '*.cpp'
  find shell src bench -name '*.cpp' -not -path '*/tests/*'
}

# build_pch TREE NAME EXAMPLE HEADER...: precompiles the heavy library headers (the standard library,
# nlohmann/json, spdlog; GoogleTest for tests) into TREE/pch/NAME.pch with the flags of EXAMPLE's compile
# command. Once clang-tidy skips the checks inside system headers, parsing them is most of its time.
build_pch() {
  local tree=$1 name=$2 example=$3 flags
  shift 3
  printf '#include <%s>\n' "$@" >"$tree/pch/$name.hpp"
  flags=$(jq -r --arg f "$root/$example" '.[] | select(.file == $f) | .command' "$tree/compile_commands.json" |
    sed -E 's/^[^ ]+ //; s/ -o [^ ]+//; s/ -c [^ ]+$//')
  [ -n "$flags" ] || { echo "no compile command for $example" >&2; return 1; }
  # shellcheck disable=SC2086  # the flags are a list of words
  clang++-22 -U__cpp_concepts -Wno-builtin-macro-redefined $flags -x c++-header "$tree/pch/$name.hpp" \
    -o "$tree/pch/$name.pch"
}
# use_pch TREE NAME FILTER: the compile commands FILTER (a jq condition) selects, reading NAME.pch first.
use_pch() {
  jq --arg pch "$1/pch/$2.pch" "[.[] | select($3) | .command |= sub(\"^(?<cc>[^ ]+) \"; \"\\(.cc) -include-pch \\(\$pch) \")]" \
    "$1/compile_commands.json"
}

case ${1:-} in
  tidy)
    tree="$root/build/tidy"
    cmake -S . -B "$tree" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQELT_FUZZ=ON \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; exit 1; }
    # Two precompiled headers, one per set of library defines; the two programs without spdlog parse as
    # they are. The tidy run reads the compile commands in build/tidy/pch.
    mkdir -p "$tree/pch"
    common=(string string_view vector map optional memory functional mutex filesystem expected
      nlohmann/json.hpp spdlog/spdlog.h)
    build_pch "$tree" core shell/src/core/app.cpp "${common[@]}" &
    core=$!
    build_pch "$tree" tests shell/tests/app_test.cpp "${common[@]}" gtest/gtest.h gmock/gmock.h &
    tests=$!
    wait $core && wait $tests || { echo "clang-tidy: could not build the precompiled headers" >&2; exit 1; }
    spdlog='(.command | test("-DSPDLOG_COMPILED_LIB"))'
    gtest='(.command | test("-DGTEST_HAS_PTHREAD"))'
    {
      use_pch "$tree" core "$spdlog and ($gtest | not)"
      use_pch "$tree" tests "$spdlog and $gtest"
      jq "[.[] | select($spdlog | not)]" "$tree/compile_commands.json"
    } | jq -s add >"$tree/pch/compile_commands.json" || exit 1
    # clang-tidy 22 skips the declarations in system headers, which makes it three times faster than 16.
    # The compile commands redefine __cpp_concepts for libstdc++'s <expected>; undefining it first keeps
    # clang-tidy from reporting the redefinition.
    tidy_sources | xargs -P "$jobs" -n 2 clang-tidy-22 -p "$tree/pch" --quiet --extra-arg-before=-U__cpp_concepts \
      2>/dev/null >"$tree.log"
    status=$?
    grep -E 'warning:|error:' "$tree.log" | sort -u
    if [ $status -ne 0 ] || grep -qE 'warning:|error:' "$tree.log"; then
      echo "clang-tidy: findings above (full output: $tree.log)" >&2
      exit 1
    fi
    echo "clang-tidy: $(tidy_sources | wc -l) files clean"
    ;;
  cppcheck)
    # Our headers only: library headers would multiply the time without finding anything of ours.
    # Suppressions for false positives sit next to the code (inline, with the reason).
    cppcheck --quiet --std=c++20 --language=c++ -j "$jobs" \
      --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
      --library=googletest --suppressions-list=scripts/lib/cppcheck-suppressions.txt --suppress=missingIncludeSystem --suppress=unmatchedSuppression \
      -I shell/include -I shell/src -I src -D QELT_VERSION='"0"' \
      $(sources)
    status=$?
    [ $status -eq 0 ] && echo "cppcheck: $(sources | wc -l) files clean"
    exit $status
    ;;
  *)
    echo "usage: $0 tidy|cppcheck" >&2
    exit 2
    ;;
esac
