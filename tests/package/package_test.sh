#!/usr/bin/env bash
# The installed form of zavex: the Debian package made by cpack (its name,
# dependencies and files, and its zavex run from the unpacked package on a
# small tree), cmake --install with `man zavex`, the manual pages rendered
# without warnings, and the bash completion.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR. Exits 77 (skipped) without dpkg-deb.
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg >/dev/null; then
  echo "SKIPPED: dpkg-deb is not installed (Debian's dpkg package), so no package can be made or unpacked"
  exit 77
fi

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # check WHAT COMMAND...: one result line per check
  local what=$1
  shift
  if "$@" >"$work/last.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$work/last.out"
  fi
}

# --- the package --------------------------------------------------------
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb="$work/pkg/zavex_${version}_${arch}.deb"
check "cpack -G DEB makes zavex_${version}_${arch}.deb" \
  bash -c "cd '$build' && cpack -G DEB -B '$work/pkg' >'$work/cpack.log' 2>&1 && test -f '$deb' || { cat '$work/cpack.log'; exit 1; }"

depends_only_on_runtime() {
  local depends name bad=0
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $depends"
  for name in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    case $name in
      libc6 | libstdc++6 | libgcc-s1 | libdivsufsort3 | libsodium23) ;;
      *) echo "unexpected dependency: $name"; bad=1 ;;
    esac
  done
  for name in libc6 libstdc++6 libdivsufsort3 libsodium23; do
    echo "$depends" | grep -q "\b$name\b" || { echo "missing dependency: $name"; bad=1; }
  done
  return $bad
}
check "dependencies are libc, libstdc++ (with its GCC runtime), libdivsufsort and libsodium only" depends_only_on_runtime
check "recommends bash-completion, which loads the completion it installs" \
  bash -c "dpkg-deb -f '$deb' Recommends | grep -qx 'bash-completion'"

holds_files() {
  local listing path bad=0
  listing=$(dpkg-deb -c "$deb") || return 1
  for path in usr/bin/zavex usr/share/man/man1/zavex.1.gz usr/share/man/man1/zavex-sfx.1.gz \
    usr/share/bash-completion/completions/zavex usr/share/doc/zavex/README.md \
    usr/share/doc/zavex/LICENSE usr/share/doc/zavex/copyright; do
    echo "$listing" | grep -q " \./$path\$" || { echo "missing: $path"; bad=1; }
  done
  return $bad
}
check "the package holds the program, manual pages, completion, README and licence" holds_files
check "the package names its MIT licence" bash -c "dpkg-deb -f '$deb' Description | grep -q 'MIT licence'"

# zavex from the unpacked package on a tree with a script and a private file.
run_unpacked_zavex() {
  local root="$work/root" tree="$work/tree" zavex="$work/root/usr/bin/zavex"
  dpkg-deb -x "$deb" "$root" || return 1
  "$zavex" --version | grep -q "^zavex $version\$" || { echo "wrong version"; return 1; }
  mkdir -p "$tree/in/bin" && cd "$tree" || return 1
  printf '#!/bin/sh\necho script ran\n' >in/bin/run.sh && chmod 755 in/bin/run.sh
  echo secret >in/private.txt && chmod 600 in/private.txt
  echo notes >in/notes.txt && chmod 644 in/notes.txt
  (umask 022 && "$zavex" create -q out.sfx in) || return 1
  "$zavex" test -q out.sfx || return 1
  (umask 022 && "$zavex" extract -q out.sfx -d x) || return 1
  mkdir run && (cd run && umask 022 && echo y | ../out.sfx >/dev/null) || return 1
  local dir
  for dir in x run; do
    [ "$(stat -c %a "$dir/in/bin/run.sh")" = 755 ] || { echo "$dir: run.sh is $(stat -c %a "$dir/in/bin/run.sh")"; return 1; }
    [ "$(stat -c %a "$dir/in/private.txt")" = 600 ] || { echo "$dir: private.txt is $(stat -c %a "$dir/in/private.txt")"; return 1; }
    [ "$(stat -c %a "$dir/in/notes.txt")" = 644 ] || { echo "$dir: notes.txt is $(stat -c %a "$dir/in/notes.txt")"; return 1; }
    [ "$("$dir/in/bin/run.sh")" = "script ran" ] || return 1
    diff -r in "$dir/in" || return 1
  done
}
check "the unpacked zavex packs, tests and extracts a small tree; modes come back" run_unpacked_zavex

# Signing goes through libsodium, a library of the installed zavex only.
unpacked_zavex_signs() {
  local zavex="$work/root/usr/bin/zavex"
  cd "$work/tree" || return 1
  "$zavex" keygen -q -W -p key.pub -s key.key || return 1
  "$zavex" create -q --sign key.key --comment "from the package" signed.sfx in || return 1
  # Read the whole answer first: grep -q leaving early would end verify by SIGPIPE.
  local verdict
  verdict=$("$zavex" verify -p key.pub signed.sfx) || return 1
  grep -q "^signature good, key ID .*, trusted comment: from the package\$" <<<"$verdict" || return 1
  # A listing asks nothing: an answer piped in could meet a closed pipe
  # (SIGPIPE, and the pipeline fails under pipefail).
  (cd run && ../signed.sfx -l </dev/null >/dev/null) || return 1
}
check "the unpacked zavex makes keys, signs and verifies" unpacked_zavex_signs

# --- cmake --install ------------------------------------------------------
installed_man_page_shows() {
  command -v man >/dev/null || { echo "man is not installed (man-db)"; return 1; }
  cmake --install "$build" --prefix "$work/inst" >/dev/null || return 1
  [ -x "$work/inst/bin/zavex" ] || { echo "no bin/zavex"; return 1; }
  [ -f "$work/inst/share/bash-completion/completions/zavex" ] || { echo "no completion"; return 1; }
  LC_ALL=C MANPATH="$work/inst/share/man" MANWIDTH=80 man -P cat zavex | grep -q "zavex - make self-extracting archives" || return 1
  LC_ALL=C MANPATH="$work/inst/share/man" MANWIDTH=80 man -P cat zavex-sfx | grep -q "zavex-sfx - the extractor at the start" || return 1
}
check "cmake --install puts everything in place and man zavex works" installed_man_page_shows

# --- the manual pages render without warnings ------------------------------
renders_cleanly() {
  local page=$1 warnings
  command -v man >/dev/null || { echo "man is not installed (man-db)"; return 1; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  warnings=$(MANWIDTH=50 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "narrow terminal: $warnings"; return 1; }
}
for page in "$source"/man/*.1; do
  check "$(basename "$page") renders without warnings" renders_cleanly "$page"
done

# --- bash completion --------------------------------------------------------
completes() {  # completes EXPECTED WORD...: the completion of the last word
  local expected=$1
  shift
  local got
  got=$(cd "$work/tree" && bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zavex
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s " "${COMPREPLY[@]}"' _ "$source/completion/zavex" "$@")
  [ "$got" = "$expected" ] || { echo "zavex ${*:2}: got '$got', expected '$expected'"; return 1; }
}
check "completion of commands" completes "create " zavex cr
check "completion of the signing commands" completes "keygen " zavex k
check "completion of create's signing options" completes "--sign " zavex create --si
check "completion of verify's key file" completes "out.sfx " zavex verify -p out
check "completion of create's options" completes "--follow-symlinks --force --files-from " zavex create --f
check "completion of extract's options" completes "--freshen " zavex extract a.sfx --fr
check "completion of a block size" completes "2 20 " zavex create -b 2
check "completion of an archive" completes "out.sfx " zavex list out
check "no file names for extract's masks" completes "" zavex extract out.sfx o

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
