#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer from Debian's source package of the
# installed version, into DIR (default build-tsan/onetbb), once. The packaged
# library is not instrumented: the hand-over of tasks between its threads is
# invisible to the sanitizer, which then reports the tasks' own reads and
# writes as races. Prints the directory of its CMake package (TBB_DIR).
#
#   scripts/tsan-onetbb.sh [--add-apt-sources] [DIR]
#
# Fetching the source package needs Debian's source lines (deb-src) in apt's
# sources. When they are missing the script prints the file it would add and
# the commands it would run, and stops; it changes apt's sources (with sudo
# when not root) and runs apt-get update only when given --add-apt-sources.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
add_sources=0
dir=
for arg in "$@"; do
  case $arg in
    --add-apt-sources) add_sources=1 ;;
    -*) echo "tsan-onetbb.sh: unknown option $arg (known: --add-apt-sources)" >&2; exit 2 ;;
    *) dir=$arg ;;
  esac
done
dir=${dir:-$here/build-tsan/onetbb}
prefix=$dir/install

# Whether apt knows the source package of the installed version.
source_known() {
  local records
  records=$(apt-cache showsrc onetbb 2>/dev/null || true)
  grep -qxF "Version: $1" <<<"$records"
}

# Makes apt know it: Debian's source lines beside its binary ones, then the
# package lists read again. Without the ask, says what it would do and stops.
add_source_lines() {
  local version=$1
  local binary_list=/etc/apt/sources.list.d/debian.sources
  local src_list=/etc/apt/sources.list.d/debian-src.sources
  local steps=()
  if [ ! -f "$src_list" ]; then
    if [ ! -f "$binary_list" ]; then
      echo "tsan-onetbb.sh: apt knows no source package onetbb $version, and there is no $binary_list" >&2
      echo "to copy the source lines from: add deb-src lines for your Debian mirror, run apt-get update," >&2
      echo "and run this script again." >&2
      exit 1
    fi
    steps+=("write $src_list (Debian's binary lines from $binary_list as source lines)")
  fi
  steps+=("run apt-get update")
  if [ "$add_sources" -ne 1 ]; then
    {
      echo "tsan-onetbb.sh: apt knows no source package onetbb $version; fetching it needs Debian's source lines."
      echo "With --add-apt-sources this script would, as root (sudo when not root):"
      for s in "${steps[@]}"; do echo "  - $s"; done
      if [ ! -f "$src_list" ]; then
        echo "$src_list would read:"
        sed 's/^Types: deb$/Types: deb-src/' "$binary_list" | sed 's/^./    &/'
      fi
      echo "Nothing was changed. Run again with --add-apt-sources, or make those changes yourself."
    } >&2
    exit 1
  fi
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  if [ ! -f "$src_list" ]; then
    echo "tsan-onetbb.sh: writing $src_list" >&2
    sed 's/^Types: deb$/Types: deb-src/' "$binary_list" | $sudo tee "$src_list" >/dev/null
  fi
  echo "tsan-onetbb.sh: apt-get update" >&2
  $sudo apt-get update -qq
  if ! source_known "$version"; then
    echo "tsan-onetbb.sh: apt's sources hold no onetbb $version source package even now (is the installed" >&2
    echo "version still on the mirror?)" >&2
    exit 1
  fi
}

if [ ! -f "$prefix/lib/cmake/TBB/TBBConfig.cmake" ]; then
  version=$(dpkg-query -W -f='${Version}' libtbb-dev)
  source_known "$version" || add_source_lines "$version"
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
