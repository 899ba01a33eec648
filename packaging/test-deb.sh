#!/usr/bin/env bash
# Builds the .deb from an existing build folder and checks what it would install: the executable,
# the desktop entry that claims qelt:// links, icons, AppStream metadata and library dependencies.
# With QELT_INSTALL_DEB=1 (and root) it also installs the package and asks xdg-mime for the handler.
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
for path in usr/bin/qelt-desktop usr/share/applications/org.qelt.desktop.desktop \
  usr/share/metainfo/org.qelt.desktop.metainfo.xml usr/share/icons/hicolor/32x32/apps/org.qelt.desktop.png \
  usr/share/icons/hicolor/128x128/apps/org.qelt.desktop.png usr/share/icons/hicolor/256x256/apps/org.qelt.desktop.png; do
  [ -e "$work/tree/$path" ] || fail "missing $path"
done
entry="$work/tree/usr/share/applications/org.qelt.desktop.desktop"
grep -qx 'Exec=qelt-desktop %u' "$entry" || fail "Exec line"
grep -qx 'MimeType=x-scheme-handler/qelt;' "$entry" || fail "MimeType line"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "desktop entry"; fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$work/tree/usr/share/metainfo/org.qelt.desktop.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "AppStream metadata"; }
fi

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libdbusmenu-glib4 libx11-6 libcurl4; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done

# The unpacked tree answers as an installed system would.
export XDG_DATA_HOME="$work/home-data" XDG_CONFIG_HOME="$work/home-config" XDG_DATA_DIRS="$work/tree/usr/share"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
handler="$(XDG_CURRENT_DESKTOP= xdg-mime query default x-scheme-handler/qelt)"
[ "$handler" = "org.qelt.desktop.desktop" ] || fail "xdg-mime names '$handler' for qelt links"

if [ "${QELT_INSTALL_DEB:-0}" = 1 ] && [ "$(id -u)" = 0 ]; then
  unset XDG_DATA_DIRS XDG_DATA_HOME XDG_CONFIG_HOME
  apt-get install -y "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
  handler="$(XDG_CURRENT_DESKTOP= xdg-mime query default x-scheme-handler/qelt)"
  [ "$handler" = "org.qelt.desktop.desktop" ] || fail "installed: xdg-mime names '$handler'"
fi
echo "package ok"
