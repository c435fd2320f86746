#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (data/icons). The PNGs are committed, so
# the build needs no SVG renderer; run this after changing the SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" qel-ip-configurator.svg -o "qel-ip-configurator-$size.png"
done
