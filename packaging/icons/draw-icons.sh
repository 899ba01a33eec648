#!/bin/sh
# Draws the QELT mark (a white geometric Q on a deep indigo rounded square) and
# writes the bundle icons next to this script. Needs ImageMagick's convert; the
# build only reads the generated PNGs, which are committed.
set -eu
cd "$(dirname "$0")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# Drawn once at 1024 px and scaled down so every size gets clean anti-aliasing.
convert -size 1024x1024 xc:none \
  -fill '#312E81' -draw 'roundrectangle 32,32 991,991 208,208' \
  -fill none -stroke white -strokewidth 104 -draw 'circle 512,480 512,226' \
  -stroke none -fill white -draw 'polygon 560,612 660,540 836,770 736,842' \
  "$master"

convert "$master" -filter Lanczos -resize 32x32 -strip PNG32:32x32.png
convert "$master" -filter Lanczos -resize 128x128 -strip PNG32:128x128.png
convert "$master" -filter Lanczos -resize 256x256 -strip PNG32:128x128@2x.png
convert "$master" -filter Lanczos -define icon:auto-resize=256,128,64,48,32,16 icon.ico
