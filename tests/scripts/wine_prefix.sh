#!/usr/bin/env bash
# The Wine prefix that the Windows test programs share: set up once before
# them, taken down after them (a CTest fixture).
#
#   wine_prefix.sh setup   DIR WINDOWS_BUILD_DIR   a fresh 64-bit prefix in DIR/prefix,
#                                                  the tests' stand-in credential component
#                                                  (fake_login.dll) registered as
#                                                  LoginDll.clsLogin, Qt's offscreen
#                                                  platform in its environment, and a
#                                                  Russian locale in DIR/locales
#   wine_prefix.sh cleanup DIR                     stops the prefix's wineserver, removes DIR
#
# Wine's server socket goes to DIR/tmp (TMPDIR), so that nothing is left
# behind and other prefixes on the machine are never touched.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

action=${1:?usage: wine_prefix.sh setup DIR WINDOWS_BUILD_DIR | cleanup DIR}
dir=$(realpath -m "${2:?usage: wine_prefix.sh setup DIR WINDOWS_BUILD_DIR | cleanup DIR}")
wine_env "$dir"

case $action in
setup)
    windows_build=$(realpath "${3:?usage: wine_prefix.sh setup DIR WINDOWS_BUILD_DIR}")
    [ -f "$windows_build/tests/fake_login.dll" ] || fail "no $windows_build/tests/fake_login.dll: the Windows build is missing"
    wine_stop
    rm -rf "$dir"
    started=$SECONDS
    wine_boot "$dir/wine-boot.log" || fail "Wine could not set up a prefix in $WINEPREFIX"
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$dir" ||
        fail "registering fake_login.dll in the Wine prefix"
    # The tests run headless.
    wine_set_environment "$dir" QT_QPA_PLATFORM=offscreen || fail "setting the prefix's environment"
    # A Russian locale of our own (Debian's locales package has its source):
    # a program started with LOCPATH=DIR/locales LANG=ru_RU.UTF-8 has the
    # ANSI code page 1251.
    mkdir -p "$dir/locales" && timeout 120 localedef -c -i ru_RU -f UTF-8 "$dir/locales/ru_RU.UTF-8" >"$dir/localedef.log" 2>&1
    [ -d "$dir/locales/ru_RU.UTF-8" ] || { cat "$dir/localedef.log" >&2; fail "localedef ru_RU.UTF-8"; }
    echo "Wine prefix $WINEPREFIX ready, fake_login.dll registered ($((SECONDS - started)) s)"
    ;;
cleanup)
    wine_stop
    rm -rf "$dir"
    ;;
*)
    fail "unknown action $action"
    ;;
esac
