#!/usr/bin/env bash
# Makes the connection view's icon (128) with ImageMagick: three linked network nodes.
# The output is committed; run this again only to change the artwork.
set -eu
cd "$(dirname "$0")"

convert -size 96x96 xc:none \
    -fill '#1277c9' -stroke '#0a2a66' -strokewidth 3 -draw "roundrectangle 4,4 92,92 16,16" \
    -stroke white -strokewidth 7 -draw "line 48,26 22,70" -draw "line 48,26 74,70" \
    -draw "line 22,70 74,70" \
    -fill '#1aa34a' -stroke white -strokewidth 4 \
    -draw "circle 48,26 48,38" -draw "circle 22,70 22,82" -draw "circle 74,70 74,82" \
    -define icon:auto-resize=48,32,16 netpane.ico
