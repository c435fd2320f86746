#!/usr/bin/env bash
# The Debian package CPack makes from a build folder: its name and version, the files it carries,
# and the dependencies dpkg-shlibdeps computed from the executable.
#   deb-test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v dpkg-shlibdeps >/dev/null 2>&1 || fail "dpkg-shlibdeps (dpkg-dev) is missing"

# The compression of the archive is not what is checked here; gzip keeps the test quick.
cpack --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack"; }
shopt -s nullglob
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "qel-ip-configurator_1.3.0.0_$arch.deb" ]] || fail "package file $(basename "$deb")"

[[ $(dpkg-deb -f "$deb" Package) == qel-ip-configurator ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == 1.3.0.0 ]] || fail "version $(dpkg-deb -f "$deb" Version)"
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "architecture"

# Computed from the executable's libraries, with the platform plugin that no link shows.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
grep -Eq 'libc6 \(>= [0-9]' <<<"$depends" || fail "no versioned libc6 dependency: $depends"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/qel-ip-configurator ./usr/bin/qel-terminal ./usr/share/applications/cz.qel.IpConfigurator.desktop \
    ./usr/share/metainfo/cz.qel.IpConfigurator.metainfo.xml ./usr/share/man/man1/qel-ip-configurator.1.gz \
    ./usr/share/icons/hicolor/scalable/apps/qel-ip-configurator.svg \
    ./usr/share/icons/hicolor/48x48/apps/qel-ip-configurator.png; do
    grep -qx -- "$file" <<<"$contents" || fail "package lacks $file"
done
# Nothing outside /usr, and no test or development-tool executables: the configurator and the
# terminal only.
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' | grep -vx '\./usr/' || true)
[[ -z $outside ]] || fail "package files outside /usr: $outside"
binaries=$(grep '^\./usr/bin/.' <<<"$contents")
[[ $(sort <<<"$binaries" | tr '\n' ' ') == "./usr/bin/qel-ip-configurator ./usr/bin/qel-terminal " ]] ||
    fail "package executables: $binaries"
# The executables are stripped.
dpkg-deb -x "$deb" "$out/x"
for program in qel-ip-configurator qel-terminal; do
    packed=$(stat -c %s "$out/x/usr/bin/$program")
    built=$(stat -c %s "$build/$program")
    [[ $packed -lt $built ]] || fail "$program not stripped ($packed bytes, built $built)"
done
echo "package: $(basename "$deb"), Depends: $depends"
