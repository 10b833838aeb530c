#!/usr/bin/env bash
# The kit for plug-in authors, used as an author would: install kaleon into a scratch prefix,
# build the example actor from the installed files alone, with pkg-config + make and with CMake,
# and run the installed kaleon on it (list, info, render, a refused choice), first through
# KALEON_ACTOR_PATH, then from the per-user folder with no variable set.
#
#   test_installed_kit.sh BUILD_DIR LIBDIR CMAKE CC
set -euo pipefail
build=$1 libdir=$2 cmake=$3 cc=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/kaleon_kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # expect TEXT PATTERN WHAT
  grep -qF -- "$2" <<<"$1" || { printf '%s\n' "$1" >&2; fail "$3: no '$2'"; }
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
kaleon=$prefix/bin/kaleon
examples=$prefix/share/kaleon-0.5/examples
[ -x "$kaleon" ] || fail "no $kaleon"
[ ! -e "$prefix/bin/bench_plugin_run" ] || fail "benchmark programs installed into bin/"

# Nothing of the build tree or of the caller's own folders may leak in.
unset KALEON_ACTOR_PATH KALEON_MORPH_PATH KALEON_DATA_DIR CMAKE_PREFIX_PATH
export HOME=$work/home XDG_DATA_HOME=$work/xdg
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
user_actors=$XDG_DATA_HOME/kaleon-0.5/actor

# The .pc file names the moved prefix, not the configured one.
[ "$(pkg-config --variable=actordir kaleon-0.5)" -ef "$prefix/$libdir/kaleon-0.5/actor" ] ||
  fail "actordir is $(pkg-config --variable=actordir kaleon-0.5)"

# pkg-config + make, as C11 with every warning an error.
cp -r "$examples/bars" "$work/make"
make -s -C "$work/make" CC="$cc" CFLAGS="-O1 -Wall -Wextra -Werror" >/dev/null
exports=$(nm -D --defined-only "$work/make/libactor_bars.so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "__kn_plugin_kaleon_api_version get_plugin_info " ] || fail "exports: $exports"

export KALEON_ACTOR_PATH=$work/make
expect "$("$kaleon" list)" "bars" "kaleon list"
info=$("$kaleon" info bars)
expect "$info" "file: $work/make/libactor_bars.so" "kaleon info"
expect "$info" "plug-in API: 3005" "kaleon info"
expect "$info" "choices: Bars, Peaks" "kaleon info"
"$kaleon" render --demo -a bars --frames 10 --size 64x48 -p style=Peaks -p bars=8 \
  --frames-dir "$work/frames" -q
[ "$(ls "$work/frames" | wc -l)" -eq 10 ] || fail "render wrote $(ls "$work/frames" | wc -l) frames"
status=0
err=$("$kaleon" render --demo -a bars --frames 1 --null -p style=Rainbow 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "-p style=Rainbow exited $status"
expect "$err" "not one of its choices: Bars, Peaks" "-p style=Rainbow"
unset KALEON_ACTOR_PATH

# The template builds as it is.
cp -r "$examples/template" "$work/template"
make -s -C "$work/template" CC="$cc" CFLAGS="-O1 -Wall -Wextra -Werror" >/dev/null

# CMake: find_package + kaleon_add_actor, installed into the user's folder by default.
"$cmake" -S "$examples/bars" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
"$cmake" --install "$work/cmake" >/dev/null
[ -f "$user_actors/libactor_bars.so" ] || fail "cmake --install did not reach $user_actors"

# Found in the user's folder with no variable set.
expect "$("$kaleon" info bars --json)" "\"path\": \"$user_actors/libactor_bars.so\"" "info --json"
"$kaleon" render --demo -a bars --frames 5 --null -q
echo "installed kit: pkg-config and CMake builds load, render and refuse a bad choice"
