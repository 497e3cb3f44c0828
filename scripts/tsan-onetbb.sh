#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer from Debian's source package of the
# installed version, into $1 (default build-tsan/onetbb), once. The packaged
# library is not instrumented: the hand-over of tasks between its threads is
# invisible to the sanitizer, which then reports the tasks' own reads and
# writes as races. Prints the directory of its CMake package (TBB_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build-tsan/onetbb}
prefix=$dir/install
if [ ! -f "$prefix/lib/cmake/TBB/TBBConfig.cmake" ]; then
  version=$(dpkg-query -W -f='${Version}' libtbb-dev)
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  # Debian's source lines beside its binary ones, once.
  src_list=/etc/apt/sources.list.d/debian-src.sources
  if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
    $SUDO apt-get update -qq
  fi
  rm -rf "$dir/src" && mkdir -p "$dir/src"
  (cd "$dir/src" && apt-get source -qq "onetbb=$version" >/dev/null)
  source_dir=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'onetbb-*' | head -n1)
  cmake -S "$source_dir" -B "$dir/obj" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBB_SANITIZE=thread \
    -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF -DTBB_ENABLE_IPO=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$dir/obj" -j 3 >/dev/null
  cmake --install "$dir/obj" >/dev/null
fi
echo "$prefix/lib/cmake/TBB"
