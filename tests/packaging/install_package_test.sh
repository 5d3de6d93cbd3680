#!/usr/bin/env bash
# The tool as a user gets it: an install into a temporary prefix, the .deb built from the same
# rules, and the packaged programs run from an extracted tree with a home of their own, against
# a q48-sim on loopback. Usage: install_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [[ -n $sim_pid ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

expected='bin/q48-sim
bin/q48ctl
bin/q48tool
share/applications/q48tool.desktop
share/bash-completion/completions/q48ctl
share/icons/hicolor/scalable/apps/q48tool.svg
share/man/man1/q48ctl.1
share/man/man1/q48tool.1'

echo "== install into a temporary prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort)
[[ $installed == "$expected" ]] || fail "installed files differ:"$'\n'"$installed"
desktop-file-validate "$work/prefix/share/applications/q48tool.desktop" || fail "desktop-file-validate"
for page in q48tool q48ctl; do
    man=$work/prefix/share/man/man1/$page.1
    grep -qiE "^\.TH \"?$page\"? \"?1\"?" "$man" || fail "$page.1 is not a section 1 man page"
    grep -q 'search\\-address' "$man" || fail "$page.1 lacks the options of --help"
    ! grep -q "$build" "$man" || fail "$page.1 shows the build path"
done
grep -q 'complete -F _q48ctl q48ctl' "$work/prefix/share/bash-completion/completions/q48ctl" ||
    fail "completion does not register for q48ctl"

echo "== the .deb"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$build/package/q48tool_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6core6 libqt6widgets6 libqt6network6 libqt6serialport6 libqt6svg6 qt6-qpa-plugins; do
    [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
done
packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[[ $packed == "$expected" ]] || fail "package contents differ:"$'\n'"$packed"

echo "== the packaged programs, from an extracted tree"
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$work/cwd"
cd "$work/cwd"

help=$(timeout 30 "$bin/q48ctl" --help) || fail "q48ctl --help"
[[ $help == *Usage:* && $help == *discover* ]] || fail "q48ctl --help: $help"
if [[ $help == *--version* ]]; then
    [[ $(timeout 30 "$bin/q48ctl" --version) == *"$version"* ]] || fail "q48ctl --version"
fi
[[ $(QT_QPA_PLATFORM=offscreen timeout 30 "$bin/q48tool" --version 2>/dev/null) == "q48tool $version" ]] ||
    fail "q48tool --version"

timeout 120 "$bin/q48-sim" --tcp-port 0 --no-udp >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do
    grep -q '^ready' "$work/sim.out" && break
    sleep 0.1
done
port=$(sed -n 's/^tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
[[ -n $port ]] || fail "q48-sim did not start: $(cat "$work/sim.out")"
device=(--device "127.0.0.1:$port" --timeout 20)

timeout 60 "$bin/q48ctl" "${device[@]}" presets list --kind scene >"$work/list.txt" ||
    fail "presets list against q48-sim"
grep -q '^001\.Scene 01' "$work/list.txt" || fail "scene list: $(cat "$work/list.txt")"

echo "== where an installed copy keeps its files"
# No lib beside the executable: Ver.ini goes to the per-user data folder, outputs to the
# current folder, nothing beside the program.
[[ -f $XDG_DATA_HOME/q48tool/Ver.ini ]] || fail "no Ver.ini in $XDG_DATA_HOME/q48tool"
[[ ! -e $bin/lib ]] || fail "a lib folder appeared beside the installed program"
timeout 60 "$bin/q48ctl" "${device[@]}" dsp read --dsp 1 >/dev/null || fail "dsp read"
[[ -s $work/cwd/DSP1.bin ]] || fail "DSP1.bin not in the current folder"
[[ $(find "$work/root" -newer "$deb" ! -type d | wc -l) -eq 0 ]] || fail "files written into the package tree"

set +e
timeout 60 "$bin/q48ctl" "${device[@]}" --lib "$work/lbi" presets list 2>"$work/err.txt" >/dev/null
code=$?
set -e
[[ $code -eq 5 ]] || fail "a mistyped --lib exits $code, not 5"
grep -q 'does not exist' "$work/err.txt" || fail "mistyped --lib: $(cat "$work/err.txt")"
[[ ! -e $work/lbi ]] || fail "a mistyped --lib was created"
echo "PASS"
