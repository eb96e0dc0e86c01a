#!/usr/bin/env bash
# Draws the window's five pictures with ImageMagick (6 or 7) and writes each
# as an icon file holding a 32x32 and a 16x16 image in the 16 standard
# colours, with a transparent background. The .ico files are kept in the
# repository; run this again only to change a picture.
#   usage: src/mainwindow/icons/make_icons.sh
set -euo pipefail
cd "$(dirname "$0")"
IM=convert
command -v magick >/dev/null 2>&1 && IM="magick"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The 16 standard colours.
BLACK='#000000' MAROON='#800000' GREEN='#008000' OLIVE='#808000'
NAVY='#000080' PURPLE='#800080' TEAL='#008080' SILVER='#C0C0C0'
GREY='#808080' RED='#FF0000' LIME='#00FF00' YELLOW='#FFFF00'
BLUE='#0000FF' FUCHSIA='#FF00FF' AQUA='#00FFFF' WHITE='#FFFFFF'
$IM -size 16x1 xc:none \
    -fill "$BLACK" -draw 'point 0,0' -fill "$MAROON" -draw 'point 1,0' \
    -fill "$GREEN" -draw 'point 2,0' -fill "$OLIVE" -draw 'point 3,0' \
    -fill "$NAVY" -draw 'point 4,0' -fill "$PURPLE" -draw 'point 5,0' \
    -fill "$TEAL" -draw 'point 6,0' -fill "$SILVER" -draw 'point 7,0' \
    -fill "$GREY" -draw 'point 8,0' -fill "$RED" -draw 'point 9,0' \
    -fill "$LIME" -draw 'point 10,0' -fill "$YELLOW" -draw 'point 11,0' \
    -fill "$BLUE" -draw 'point 12,0' -fill "$FUCHSIA" -draw 'point 13,0' \
    -fill "$AQUA" -draw 'point 14,0' -fill "$WHITE" -draw 'point 15,0' \
    "$WORK/palette.png"

# draw NAME DRAW-ARGUMENTS...: a 32x32 picture from ImageMagick -draw
# primitives (no anti-aliasing, so only the colours named are used), its
# 16x16 form scaled down and mapped back onto the 16 colours, both in one
# icon file.
draw() {
    local name=$1
    shift
    $IM -size 32x32 xc:none +antialias "$@" "$WORK/$name-32.png"
    # Colours and transparency are mapped separately: -remap alone would
    # make the transparent background black.
    $IM "$WORK/$name-32.png" -filter Box -resize 16x16 \
        \( +clone -alpha extract -threshold 50% \) \
        \( -clone 0 -alpha off +dither -remap "$WORK/palette.png" \) \
        -delete 0 +swap -alpha off -compose CopyOpacity -composite "$WORK/$name-16.png"
    $IM "$WORK/$name-32.png" -depth 8 "rgba:$WORK/$name-32.raw"
    $IM "$WORK/$name-16.png" -depth 8 "rgba:$WORK/$name-16.raw"
    python3 write_ico.py "$name.ico" "32:$WORK/$name-32.raw" "16:$WORK/$name-16.raw"
}

# New: a blank white sheet with its top right corner folded over.
draw new \
    -stroke "$BLACK" -strokewidth 1 -fill "$WHITE" \
    -draw 'polygon 6,1 19,1 26,8 26,30 6,30' \
    -fill "$SILVER" -draw 'polygon 19,1 19,8 26,8'

# Save: a grey floppy disk with its silver shutter and white label.
draw save \
    -stroke "$BLACK" -strokewidth 1 -fill "$GREY" \
    -draw 'polygon 2,2 27,2 30,5 30,30 2,30' \
    -fill "$SILVER" -draw 'rectangle 8,2 23,12' \
    -fill "$GREY" -draw 'rectangle 17,4 20,10' \
    -fill "$WHITE" -draw 'rectangle 6,17 26,30' \
    -stroke "$SILVER" -draw 'line 9,21 23,21' -draw 'line 9,25 23,25'

# Cancel: a black diagonal cross.
draw cancel \
    -stroke "$BLACK" -strokewidth 5 -fill none \
    -draw 'line 6,6 25,25' -draw 'line 25,6 6,25'

# Exit: a cyan arrow pointing left, out of an open door.
draw exit \
    -stroke "$BLACK" -strokewidth 1 -fill "$BLACK" \
    -draw 'rectangle 14,2 29,30' \
    -fill "$OLIVE" -draw 'polygon 14,2 22,6 22,30 14,30' \
    -fill "$YELLOW" -stroke none -draw 'rectangle 19,17 20,18' \
    -stroke "$BLACK" -fill "$AQUA" \
    -draw 'polygon 1,16 9,8 9,13 19,13 19,19 9,19 9,24'

# The window icon: a yellow light bulb on its screw base.
draw bulb \
    -stroke "$BLACK" -strokewidth 1 -fill "$YELLOW" \
    -draw 'circle 16,11 16,2' \
    -draw 'polygon 11,17 21,17 20,22 12,22' \
    -stroke none -draw 'rectangle 12,16 20,21' \
    -stroke "$OLIVE" -fill none -draw 'line 13,12 15,17' -draw 'line 19,12 17,17' -draw 'line 13,12 19,12' \
    -stroke "$BLACK" -fill "$SILVER" -draw 'rectangle 12,23 20,28' \
    -stroke "$GREY" -draw 'line 12,25 20,25' -draw 'line 12,27 20,27' \
    -stroke "$BLACK" -fill "$BLACK" -draw 'rectangle 14,29 18,30'

for f in new save cancel exit bulb; do
    echo "$f.ico: $($IM identify -format '%wx%h %k colours; ' "$f.ico" 2>/dev/null || identify -format '%wx%h %k colours; ' "$f.ico")"
done
