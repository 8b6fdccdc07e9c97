#!/usr/bin/env bash
# The main job: builds everything, packs a folder of real files into a
# self-extracting archive, lists and tests it, runs it in a fresh folder and
# compares what it unpacked with the originals.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/files/docs"
# Real files: the shared compression corpus when it is beside the checkout,
# else this project's own sources and documentation.
if [ -d "$top/../shared/corpus" ]; then
  cp -p "$top/../shared/corpus/"* "$work/files/"
else
  cp -pr "$top/decoder" "$top/encoder" "$work/files/"
fi
cp -p "$top/README.md" "$top/docs/"*.md "$work/files/docs/"
# A script and a private file: their modes travel in the attribute word.
mkdir -p "$work/files/bin"
printf '#!/bin/sh\necho "hello from the unpacked script"\n' > "$work/files/bin/hello.sh"
chmod 755 "$work/files/bin/hello.sh"
printf 'not for everyone\n' > "$work/files/docs/private.txt"
chmod 600 "$work/files/docs/private.txt"
printf 'Demo archive made by zavex.\n' > "$work/banner.txt"

echo "== create"
time build/zavex create -f --banner "$work/banner.txt" -C "$work" "$work/demo.sfx" files
echo "== list (-v: the mode each file gets)"
build/zavex list -v "$work/demo.sfx"
echo "== test"
build/zavex test "$work/demo.sfx"
echo "== run the archive in a fresh folder"
mkdir "$work/unpacked"
(cd "$work/unpacked" && umask 022 && echo y | time "$work/demo.sfx")
echo "== compare"
diff -r "$work/files" "$work/unpacked/files" && echo "unpacked files equal the originals"
modes() { (cd "$1" && find . -type f -printf '%m %p\n' | sort); }
diff <(modes "$work/files") <(modes "$work/unpacked/files") && echo "and have the same modes (umask 022)"
"$work/unpacked/files/bin/hello.sh"
input=$(du -sb "$work/files" | cut -f1)
archive=$(stat -c %s "$work/demo.sfx")
stub=$(stat -c %s build/zavex-sfx)
echo "input $input bytes; archive $archive bytes (extractor program $stub bytes)"
