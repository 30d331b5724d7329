#!/usr/bin/env bash
# Makes the alert program's banner (bitmap 129) and icon (128) with ImageMagick.
# The outputs are committed; run this again only to change the artwork.
set -eu
cd "$(dirname "$0")"

shield="path 'M 0,-24 L 20,-17 L 20,2 Q 20,18 0,27 Q -20,18 -20,2 L -20,-17 Z'"
check="path 'M -9,1 L -2,9 L 11,-8'"

# 348 x 66 pixels, 24 bits per pixel, no alpha (a plain BMP3 the dialog's picture control loads).
convert -size 66x348 gradient:'#0a2a66'-'#1277c9' -rotate -90 \
    -fill '#ffffff22' -draw "circle 300,-40 380,40" \
    -fill '#ffffff14' -draw "circle 250,90 330,40" \
    -fill '#e8f1ff' -stroke '#0a2a66' -strokewidth 2 -draw "translate 38,33 $shield" \
    -fill none -stroke '#1aa34a' -strokewidth 5 -draw "translate 38,33 $check" \
    -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 24 -annotate +74+33 'Vexil Clean' \
    -fill '#cfe3ff' -font DejaVu-Sans -pointsize 12 -annotate +76+52 'Real-time file protection' \
    -alpha off -type TrueColor -depth 8 BMP3:banner.bmp

# Icon: the shield alone at 16, 32 and 48 pixels.
convert -size 96x96 xc:none \
    -fill '#1277c9' -stroke '#0a2a66' -strokewidth 4 -draw "translate 48,46 scale 1.6,1.6 $shield" \
    -fill none -stroke white -strokewidth 8 -draw "translate 48,46 scale 1.6,1.6 $check" \
    -define icon:auto-resize=48,32,16 alertpop.ico
