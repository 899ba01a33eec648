#!/usr/bin/env bash
# Builds the .deb from an existing build folder and checks what it would install: the executable and
# its call media process, the desktop entry that claims qelt:// links, icons, AppStream metadata and
# library dependencies.
# As root with QELT_INSTALL_DEB=1 (the default when CI=true) it also installs the package, checks the
# installed files and the qelt link handler, and removes the package again. A machine that already
# has the package installed keeps it: the install check is skipped there.
# Usage: packaging/test-deb.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/out/*.deb | head -n 1)"
[ -f "$deb" ] || fail "no .deb produced"
echo "built $(basename "$deb")"

dpkg-deb -x "$deb" "$work/tree"
# check_files PREFIX: the files the package puts under PREFIX (a tree or /), and what they say.
check_files() {
  local prefix=$1 where=$2
  for path in usr/bin/qelt-desktop usr/lib/qelt-desktop/qelt-media usr/share/applications/org.qelt.desktop.desktop \
    usr/share/metainfo/org.qelt.desktop.metainfo.xml usr/share/icons/hicolor/32x32/apps/org.qelt.desktop.png \
    usr/share/icons/hicolor/128x128/apps/org.qelt.desktop.png usr/share/icons/hicolor/256x256/apps/org.qelt.desktop.png; do
    [ -e "$prefix/$path" ] || fail "$where: missing /$path"
  done
  [ -x "$prefix/usr/bin/qelt-desktop" ] || fail "$where: qelt-desktop is not executable"
  [ -x "$prefix/usr/lib/qelt-desktop/qelt-media" ] || fail "$where: qelt-media is not executable"
  local entry="$prefix/usr/share/applications/org.qelt.desktop.desktop"
  grep -qx 'Exec=qelt-desktop %u' "$entry" || fail "$where: Exec line"
  grep -qx 'MimeType=x-scheme-handler/qelt;' "$entry" || fail "$where: MimeType line"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "$where: desktop entry"; fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$prefix/usr/share/metainfo/org.qelt.desktop.metainfo.xml" \
      >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "$where: AppStream metadata"; }
  fi
}
check_files "$work/tree" "package"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libdbusmenu-glib4 libx11-6 libcurl4 gstreamer1.0-libav; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done

# The unpacked tree answers as an installed system would.
export XDG_DATA_HOME="$work/home-data" XDG_CONFIG_HOME="$work/home-config" XDG_DATA_DIRS="$work/tree/usr/share"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
handler="$(XDG_CURRENT_DESKTOP= xdg-mime query default x-scheme-handler/qelt)"
[ "$handler" = "org.qelt.desktop.desktop" ] || fail "xdg-mime names '$handler' for qelt links"

install_default=0
[ "${CI:-}" = true ] && install_default=1
if [ "${QELT_INSTALL_DEB:-$install_default}" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install check skipped: not root"
  elif dpkg-query -W -f='${Status}' qelt-desktop 2>/dev/null | grep -q "install ok installed"; then
    echo "install check skipped: qelt-desktop is already installed here"
  else
    # dpkg rather than apt: nothing is fetched, and a dependency the machine lacks fails the check.
    trap 'dpkg --purge qelt-desktop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
    check_files "" "installed"
    [ "$(command -v qelt-desktop)" = /usr/bin/qelt-desktop ] || fail "installed: qelt-desktop not on PATH"
    qelt-desktop --help >/dev/null || fail "installed: qelt-desktop --help"
    handler="$(env -u XDG_DATA_DIRS XDG_CURRENT_DESKTOP= xdg-mime query default x-scheme-handler/qelt)"
    [ "$handler" = "org.qelt.desktop.desktop" ] || fail "installed: xdg-mime names '$handler' for qelt links"
    dpkg --purge qelt-desktop >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge"; }
    [ ! -e /usr/bin/qelt-desktop ] || fail "purged: /usr/bin/qelt-desktop is still there"
    echo "installed, checked and removed"
  fi
fi
echo "package ok"
