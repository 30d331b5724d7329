#!/usr/bin/env bash
# Makes the startup manager's icon (128) with ImageMagick: a rocket-like arrow rising from
# a list of rows. The output is committed; run this again only to change the artwork.
set -eu
cd "$(dirname "$0")"

convert -size 96x96 xc:none \
    -fill '#1277c9' -stroke '#0a2a66' -strokewidth 3 -draw "roundrectangle 4,4 92,92 16,16" \
    -stroke none -fill '#e8f1ff' \
    -draw "roundrectangle 16,56 62,63 3,3" -draw "roundrectangle 16,68 62,75 3,3" \
    -draw "roundrectangle 16,80 50,87 3,3" \
    -fill '#1aa34a' -stroke white -strokewidth 3 \
    -draw "polygon 72,14 88,36 78,36 78,70 66,70 66,36 56,36" \
    -define icon:auto-resize=48,32,16 startdeck.ico
