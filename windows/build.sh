#!/bin/bash
# Builds the Windows program on Debian, in one go:
#   1. Debian's mingw-w64 toolchain (apt-get when missing, as root or
#      through sudo);
#   2. Allegro 4.4.3.1's source, the tarball Debian's archive holds, checked
#      against the hash windows/SHA256SUMS keeps (and our patches with it);
#   3. that Allegro with our patches (windows/patches/), as a static library
#      for 64-bit Windows;
#   4. patches.dat, every instrument of Debian's freepats, and mower.ico,
#      the program's icon, by the Linux build's own rules (tools/), built
#      for this machine;
#   5. mower.exe from src/, a GUI program linking all of that statically,
#      with the icon and its version information built in;
#   6. mower-windows.zip: mower.exe, patches.dat, the four assets, the
#      player's README.txt (windows/README.txt), LICENSE and the patches'
#      licence.
#
# Usage: windows/build.sh [BUILD_DIR]      (default: build-windows/ at the top)
# Steps already done with the same inputs are skipped on a second run. It
# writes nothing outside BUILD_DIR but the packages of step 1. The archive
# is deb.debian.org's unless MOWER_DEBIAN_MIRROR names another (a URL like
# http://deb.debian.org/debian).
#
# The zip comes out the same, byte for byte, wherever and whenever the same
# commit is built with the same Debian packages: its times are
# SOURCE_DATE_EPOCH (by default the last commit's time), its entries go in a
# fixed order with fixed modes, and mower.exe has no time stamp in it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build-windows}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
JOBS=${MOWER_JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/windows/mingw-w64-x86_64.cmake
ALLEGRO_VERSION=4.4.3.1
ALLEGRO_TARBALL=allegro4.4_${ALLEGRO_VERSION}.orig.tar.gz
ASSETS="tileset.bmp player.bmp mower.wav airborneRPGM2k3.mid"
# What the build needs from Debian, one package a line (the test command's
# set-up installs them too).
PACKAGES=$(cat "$ROOT/windows/packages")

say() { printf '== %s\n' "$*"; }
die() { printf 'windows/build.sh: %s\n' "$*" >&2; exit 1; }

# Two builds into one folder at once would trample each other.
exec 9>"$BUILD/.lock"
if ! flock -n 9; then
  say "waiting for the other build in $BUILD to finish (it holds $BUILD/.lock), at most 30 minutes"
  flock -w 1800 9 || die "the other build in $BUILD still runs after 30 minutes"
fi

start=$(date +%s)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) \
    || die "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time (seconds since 1970)"
fi
export SOURCE_DATE_EPOCH

# --- 1. packages -----------------------------------------------------------
# Another apt-get may hold the lists lock for a while: wait for it.
apt_get() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    as_root windows/build.sh env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@" \
      && return 0
    sleep 10
  done
  return 1
}

missing=()
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # (as_root: as root, or through sudo for a user)
  . "$ROOT/scripts/debian-system.sh"
  can_become_root windows/build.sh || die "needs root to install: ${missing[*]}"
  say "installing ${missing[*]}"
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- 2. Allegro's source ----------------------------------------------------
# Straight from the archive's pool, with no deb-src entry or apt-get source:
# a release's .dsc may be missing from a mirror, and the tarball is the same
# in every release since 12. windows/SHA256SUMS pins it (the hash Debian's
# signed Sources index gave for it) and our patches, in the order they apply.
SUMS=$ROOT/windows/SHA256SUMS
PATCHES=$(awk '$2 ~ /^patches\// { print $2 }' "$SUMS")
[ "$(cd "$ROOT/windows" && ls patches/*.patch)" = "$PATCHES" ] \
  || die "windows/SHA256SUMS must list every patch in windows/patches/, and only those"
(cd "$ROOT/windows" && grep '  patches/' SHA256SUMS | sha256sum -c --quiet --strict -) \
  || die "a patch in windows/patches/ is not the one windows/SHA256SUMS names"
DL=$BUILD/download
mkdir -p "$DL"
tarball_ok() {
  (cd "$DL" && grep "  $ALLEGRO_TARBALL\$" "$SUMS" | sha256sum -c --quiet --status -)
}
if ! tarball_ok; then
  MIRROR=${MOWER_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  say "fetching $ALLEGRO_TARBALL from $MIRROR"
  curl -fsSL --retry 5 -o "$DL/$ALLEGRO_TARBALL" "$MIRROR/pool/main/a/allegro4.4/$ALLEGRO_TARBALL" \
    || die "could not fetch $ALLEGRO_TARBALL from $MIRROR"
  tarball_ok || die "$ALLEGRO_TARBALL from $MIRROR is not the one windows/SHA256SUMS names"
fi

# --- 3. static Allegro for Windows -----------------------------------------
ALLEGRO=$BUILD/allegro
ALLEGRO_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DSHARED=off
  -DWANT_EXAMPLES=off -DWANT_TOOLS=off -DWANT_TESTS=off -DWANT_DOCS=off
  -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off -DWANT_LOGG=off -DWANT_JPGALLEG=off
  # Allegro asks for CMake 2.6; CMake 4 builds it only with this (as Debian's
  # own package does), and CMake 3 has no use for it.
  -DCMAKE_POLICY_VERSION_MINIMUM=3.5)
stamp=$( { cat "$SUMS"; sha256sum "$TOOLCHAIN"
           echo "${ALLEGRO_OPTIONS[*]}"; x86_64-w64-mingw32-gcc --version; } \
         | sha256sum | cut -d' ' -f1)
if [ "$(cat "$ALLEGRO/.stamp" 2>/dev/null)" != "$stamp" ]; then
  say "building Allegro $ALLEGRO_VERSION for Windows"
  rm -rf "$BUILD/allegro-src" "$BUILD/allegro-build" "$ALLEGRO"
  mkdir -p "$BUILD/allegro-src"
  tar xzf "$DL/$ALLEGRO_TARBALL" -C "$BUILD/allegro-src" --strip-components=1
  for p in $PATCHES; do
    say "patch $(basename "$p")"
    patch -d "$BUILD/allegro-src" -p1 --forward --quiet < "$ROOT/windows/$p"
  done
  cmake -S "$BUILD/allegro-src" -B "$BUILD/allegro-build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$ALLEGRO" -Wno-dev \
    "${ALLEGRO_OPTIONS[@]}" > "$BUILD/allegro-configure.log" \
    || { tail -n 30 "$BUILD/allegro-configure.log"; die "Allegro configure failed"; }
  cmake --build "$BUILD/allegro-build" -j "$JOBS" > "$BUILD/allegro-build.log" 2>&1 \
    || { tail -n 30 "$BUILD/allegro-build.log"; die "Allegro build failed"; }
  cmake --install "$BUILD/allegro-build" > /dev/null
  [ -f "$ALLEGRO/lib/liballeg.a" ] || die "no liballeg.a after the Allegro build"
  echo "$stamp" > "$ALLEGRO/.stamp"
else
  say "Allegro for Windows is up to date"
fi

# --- 4. patches.dat and the icon --------------------------------------------
# DIGMID, the one MIDI driver of a Windows without a MIDI out device, looks
# for patches.dat beside the program; the program's icon is drawn from the
# mower sprite like every icon of the game. The Linux build's tools make
# both: configure that build for this machine and make just those.
say "building patches.dat and the icon"
HOST=$BUILD/host
cmake -S "$ROOT" -B "$HOST" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > "$BUILD/host-configure.log" \
  || { tail -n 30 "$BUILD/host-configure.log"; die "configuring the host tools failed"; }
cmake --build "$HOST" -j "$JOBS" --target patches icons > "$BUILD/host-build.log" \
  || { tail -n 30 "$BUILD/host-build.log"; die "building patches.dat and the icon failed"; }
PATCHES=$HOST/patches.dat
ICON=$HOST/icons/mower.ico
[ -f "$PATCHES" ] || die "no patches.dat after the host build"
[ -f "$ICON" ] || die "no mower.ico after the host build"

# --- 5. the game ------------------------------------------------------------
say "building mower.exe"
cmake -S "$ROOT" -B "$BUILD/game" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=Release -DMOWER_ALLEGRO_WINDOWS="$ALLEGRO" -DMOWER_WINDOWS_ICON="$ICON" \
  > "$BUILD/game-configure.log" \
  || { tail -n 30 "$BUILD/game-configure.log"; die "configuring the game failed"; }
cmake --build "$BUILD/game" -j "$JOBS"
EXE=$BUILD/game/mower.exe
[ -f "$EXE" ] || die "no mower.exe after the build"

# --- 6. the zip for a Windows player ----------------------------------------
say "packaging"
STAGE=$BUILD/package/mower
rm -rf "$BUILD/package"
mkdir -p "$STAGE"
FILES="mower.exe patches.dat $ASSETS"     # in the zip in this order
cp "$EXE" "$PATCHES" "$STAGE/"
for a in $ASSETS; do
  [ -f "$ROOT/assets/$a" ] || die "asset missing: assets/$a"
  cp "$ROOT/assets/$a" "$STAGE/"
done
# What a Windows player reads, and the game's licence.
cp "$ROOT/windows/README.txt" "$ROOT/LICENSE" "$STAGE/"
FILES="$FILES README.txt LICENSE"
# The patches are GPL-2+ with freepats' exception: their notice, then the GPL.
GPL=/usr/share/common-licenses/GPL-2
[ -f "$GPL" ] || die "no $GPL (Debian's base-files) for the patches' licence"
cat "$ROOT/windows/patches-licence.txt" "$GPL" > "$STAGE/LICENSE-patches.txt"
FILES="$FILES LICENSE-patches.txt"

# Modes and times as fixed as the order: neither the umask of a clone nor the
# clock of a build is the zip's business. zip writes local time: UTC, then.
chmod 755 "$STAGE" "$STAGE/mower.exe"
for f in $FILES; do
  [ "$f" = mower.exe ] || chmod 644 "$STAGE/$f"
done
touch -d "@$SOURCE_DATE_EPOCH" "$STAGE" "$STAGE"/*
ZIP=$BUILD/mower-windows.zip
rm -f "$ZIP"
# -X: no owner ids or extra time fields.
(cd "$BUILD/package" && TZ=UTC zip -q -X "$ZIP" mower/ $(printf 'mower/%s ' $FILES))

end=$(date +%s)
say "done in $((end - start)) s"
printf '   %s  %s bytes\n' "$EXE" "$(stat -c %s "$EXE")" "$ZIP" "$(stat -c %s "$ZIP")"
printf '   sha256 %s\n' "$(sha256sum "$ZIP" | cut -d' ' -f1)"
