#!/usr/bin/env bash
# `cmake --install` of a build folder into a temporary DESTDIR: the executable, the desktop entry,
# the metainfo, the icon in every size and the manual page land under the prefix there and
# nowhere else, and they agree with each other and with the executable.
#   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$dest cmake --install "$build" --prefix /usr >"$dest.log" 2>&1 || { cat "$dest.log" >&2; rm -f "$dest.log"; fail "cmake --install"; }
rm -f "$dest.log"

# Only the prefix, inside DESTDIR.
top=$(cd "$dest" && find . -mindepth 1 -maxdepth 1)
[[ $top == ./usr ]] || fail "installed outside the prefix: $top"

root=$dest/usr
bin=$root/bin/qel-ip-configurator
desktop=$root/share/applications/cz.qel.IpConfigurator.desktop
metainfo=$root/share/metainfo/cz.qel.IpConfigurator.metainfo.xml
man=$root/share/man/man1/qel-ip-configurator.1.gz
[[ -x $bin ]] || fail "no executable $bin"
for f in "$desktop" "$metainfo" "$man" "$root/share/icons/hicolor/scalable/apps/qel-ip-configurator.svg"; do
    [[ -f $f ]] || fail "missing ${f#"$dest"}"
done

# Each PNG is as large as the folder it is in says (width and height from the PNG header).
for size in 16 22 24 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/qel-ip-configurator.png
    [[ -f $png ]] || fail "missing icon ${size}x${size}"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "icon ${size}x${size} is ${w}x${h}"
done

# The desktop entry starts the installed executable and names the installed icon.
grep -qx 'Exec=qel-ip-configurator' "$desktop" || fail "desktop entry does not start qel-ip-configurator"
grep -qx 'Icon=qel-ip-configurator' "$desktop" || fail "desktop entry names another icon"
grep -qx 'Type=Application' "$desktop" || fail "desktop entry is not an application"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

# The metainfo launches this desktop entry, provides this binary, and is valid.
grep -q '<launchable type="desktop-id">cz.qel.IpConfigurator.desktop</launchable>' "$metainfo" ||
    fail "metainfo launches another desktop entry"
grep -q '<binary>qel-ip-configurator</binary>' "$metainfo" || fail "metainfo provides another binary"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$dest/as.log" 2>&1 || { cat "$dest/as.log" >&2; fail "appstreamcli validate"; }
fi

# The manual page is a page of section 1 and documents every option the executable's help shows.
page=$(gzip -dc "$man")
grep -q '^\.TH QEL-IP-CONFIGURATOR 1 ' <<<"$page" || fail "manual page header"
help=$(QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= "$bin" --help --language en) || fail "the installed executable's --help"
options=$(grep -o -- '--[a-z]*' <<<"$help" | sort -u)
[[ $(wc -l <<<"$options") -ge 15 ]] || fail "too few options in --help: $options"
for option in $options; do
    grep -qF -- "\\-\\-${option#--}" <<<"$page" || fail "manual page lacks $option"
done
version=$("$bin" --version)
[[ $version == "qel-ip-configurator $(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" ]] ||
    fail "installed executable reports '$version'"
# The terminal program beside it, of the same version.
terminal=$root/bin/qel-terminal
[[ -x $terminal ]] || fail "no executable $terminal"
[[ $("$terminal" --version) == "qel-terminal ${version#qel-ip-configurator }" ]] || fail "qel-terminal reports '$("$terminal" --version)'"
"$terminal" --help | grep -q '^Usage: qel-terminal ' || fail "qel-terminal --help"
echo "installed: $(cd "$dest" && find . -type f | wc -l) files"
