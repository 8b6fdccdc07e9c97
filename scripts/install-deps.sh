#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# clang: the second compiler's tier of scripts/test.sh, and with its
# sanitizer and fuzzer runtimes (libclang-rt-dev) the fuzz targets.
packages=(cmake g++ make libgtest-dev libdivsufsort-dev musl-tools gzip xz-utils zstd
          dpkg-dev file man-db groff-base libsodium-dev minisign clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
