#!/usr/bin/env bash
# Static analysis of the host's C++ (shell/ and src/): `static-analysis.sh tidy` runs clang-tidy with the
# repo's .clang-tidy, `static-analysis.sh cppcheck` runs cppcheck. Each exits non-zero on any finding.
# Compile commands come from a configure-only clang tree in build/tidy (nothing is compiled there).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
jobs=$(nproc)

# Our own translation units; generated asset sources live in the build tree and are left out.
sources() { find shell src -name '*.cpp' | sort; }
# clang-tidy costs seconds per file, so it reads the modules that decode outside input (page requests,
# files on disk, second launches, downloads, settings); cppcheck reads everything.
shipped() {
  printf '%s\n' shell/src/core/{app,assets,commands}.cpp \
    shell/src/plugins/{global_shortcut,http,single_instance,store,updater}.cpp \
    src/{commands,protocol,shortcuts,tray}.cpp src/context/settings.cpp
}

case ${1:-} in
  tidy)
    tree="$root/build/tidy"
    cmake -S . -B "$tree" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQELT_FUZZ=ON \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; exit 1; }
    # The compile commands redefine __cpp_concepts for libstdc++'s <expected>; undefining it first keeps
    # clang-tidy from reporting the redefinition.
    shipped | xargs -P "$jobs" -n 4 clang-tidy-16 -p "$tree" --quiet --extra-arg-before=-U__cpp_concepts \
      2>/dev/null >"$tree.log"
    status=$?
    grep -E 'warning:|error:' "$tree.log" | sort -u
    if [ $status -ne 0 ] || grep -qE 'warning:|error:' "$tree.log"; then
      echo "clang-tidy: findings above (full output: $tree.log)" >&2
      exit 1
    fi
    echo "clang-tidy: $(shipped | wc -l) files clean"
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
