#!/usr/bin/env bash
# Draws the application icon's bitmaps (the same picture as
# com.tessavik.orbel.svg: a blue ring gauge on a dark rounded square) with
# ImageMagick. Run by hand after changing the artwork; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"

# An arc as a polyline (ImageMagick 6 closes stroked arc paths with a chord).
# Angles in degrees, clockwise from 3 o'clock; 4× the 256 px design.
arc() {
  awk -v a0="$1" -v a1="$2" 'BEGIN {
    for (a = a0; a <= a1 + 0.001; a += 1.5) {
      t = a * 3.14159265358979 / 180
      printf "%.1f,%.1f ", 512 + 288 * cos(t), 512 + 288 * sin(t)
    }
  }'
}

# Drawn at 4× and scaled down, for smooth edges.
convert -size 1024x1024 xc:none \
  -draw "fill '#212121' roundrectangle 32,32 991,991 192,192" \
  -draw "fill none stroke '#3a3a3a' stroke-width 96 stroke-linecap round stroke-linejoin round polyline $(arc 135 405)" \
  -draw "fill none stroke '#1971ea' stroke-width 96 stroke-linecap round stroke-linejoin round polyline $(arc 135 337.5)" \
  -draw "fill '#1971ea' circle 512,512 568,512" \
  -resize 256x256 -strip PNG32:256x256.png

for size in 128 32 16; do
  convert 256x256.png -resize ${size}x${size} -strip PNG32:${size}x${size}.png
done
cp 256x256.png 128x128@2x.png
# Windows icon: 16, 32, 128 and 256 px images, the first being the window icon.
convert 16x16.png 32x32.png 128x128.png 256x256.png icon.ico
