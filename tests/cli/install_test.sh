#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, moves that prefix, and
# checks that everything in it works from its new place.
# Usage: install_test.sh BUILD SOURCE LIBDIR CMAKE GENERATOR CC PKG_CONFIG [SANITIZERS]
set -euo pipefail
build=$1 src=$2 libdir=$3 cmake=$4 generator=$5 cc=$6 pkgconfig=$7 sanitize=${8:-}
# A sanitized libicvhost needs its runtime in every program that links it.
cflags=()
ldflags=()
if [ -n "$sanitize" ]; then cflags=(-fsanitize="$sanitize"); fi
# clang links UBSan's C++ half (the library's vptr checks) only into C++
# programs unless asked.
if [[ -n "$sanitize" && "$sanitize" == *undefined* && "$("$cc" --version)" == *clang* ]]; then
  ldflags=(-fsanitize-link-c++-runtime -lstdc++)
fi
# The sample has a character without a mapping; its '?' is accepted here.
conv=(-f UTF-32LE -t wchar_t-eucJP --unmapped=question)
sample=$src/samples/sample-ja.utf32le

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/staged" >/dev/null
mv "$tmp/staged" "$tmp/moved"
p=$tmp/moved

for f in bin/icvconv "$libdir/icv/UTF-32LE_TO_wchar_t-eucJP.so" "$libdir/libicvhost.so" \
         include/icv/icvhost.h include/icv/icv_module.h include/icv/tov_iconv.h share/man/man1/icvconv.1 \
         "$libdir/pkgconfig/icv.pc" "$libdir/cmake/icv/icvConfig.cmake" \
         "$libdir/cmake/icv/icvConfigVersion.cmake"; do
  [ -e "$p/$f" ] || { echo "not installed: $f"; exit 1; }
done

# icvconv finds its module with no setting, wherever the tree now is.
"$p/bin/icvconv" "${conv[@]}" "$sample" >"$tmp/installed.out"
"$build/bin/icvconv" "${conv[@]}" "$sample" >"$tmp/built.out"
cmp "$tmp/installed.out" "$tmp/built.out"
"$p/bin/icvconv" -l | grep -qx "UTF-32LE -> wchar_t-eucJP"
"$p/bin/icvconv" "${conv[@]}" --explain "$sample" | grep -q 'U+4E02 丂 *0x20001821  3    8F B0 A1'

# A CMake project: find_package(icv).
"$cmake" -S "$src/examples" -B "$tmp/cmake-consumer" -G "$generator" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$p" -DCMAKE_C_FLAGS="${cflags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" >/dev/null
"$cmake" --build "$tmp/cmake-consumer" >/dev/null
"$tmp/cmake-consumer/icv_example" >"$tmp/cmake.out"
grep -qx '0x3000237C' "$tmp/cmake.out"

# A plain compiler command with pkg-config.
export PKG_CONFIG_PATH="$p/$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "${cflags[@]}" -o "$tmp/pc_example" "$src/examples/icv_example.c" \
  $("$pkgconfig" --cflags --libs icv) "${ldflags[@]}"
"$tmp/pc_example" >"$tmp/pc.out"
cmp "$tmp/pc.out" "$tmp/cmake.out"
[ -e "$("$pkgconfig" --variable=moduledir icv)/UTF-32LE_TO_wchar_t-eucJP.so" ]
echo "install and consumers: ok"
