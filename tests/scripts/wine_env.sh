# shellcheck shell=bash
# Shared by the scripts that run the Windows build under Wine (sourced, not
# run). A prefix lives in a folder of the test's own: DIR/prefix, with Wine's
# server socket under DIR/tmp, so that nothing is left behind and no other
# prefix on the machine is touched. Debian packages: wine, wine64.

# wine_env DIR: the environment of a 64-bit prefix in DIR/prefix, without
# Wine's debug output and without the Mono and Gecko installers.
wine_env() {
    export WINEPREFIX="$1/prefix" TMPDIR="$1/tmp" WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

# wine_boot LOG: makes the prefix (6 to 7 s).
wine_boot() {
    mkdir -p "$WINEPREFIX" "$TMPDIR" || return 1
    if ! timeout 300 wine cmd /c exit 0 </dev/null >"$1" 2>&1; then
        tail -n 20 "$1" >&2
        return 1
    fi
}

# wine_windows_fonts: fonts as near to a Windows desktop's as Debian has
# them: Wine's own Tahoma, the font of Windows's dialogs (Debian's
# fonts-wine; this Wine does not find it in its data folder, so it goes into
# the prefix's Fonts folder), and for Verdana, the program's own font, which
# Wine lacks, DejaVu Sans (fonts-dejavu-core), which comes from the same
# design as Verdana's free look-alike, Bitstream Vera. Without them the
# windows are drawn in a serif font of the Linux system.
wine_windows_fonts() {
    local font
    for font in tahoma.ttf tahomabd.ttf; do
        [ -f "/usr/share/wine/fonts/$font" ] || { echo "no /usr/share/wine/fonts/$font (Debian package fonts-wine)" >&2; return 1; }
        cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
    done
    timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Verdana /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1
}

# wine_stop: ends the wineserver of this prefix (and so every Wine process
# in it), if one runs.
wine_stop() {
    [ -d "${WINEPREFIX:-}" ] || return 0
    timeout 60 wineserver -k >/dev/null 2>&1
    timeout 60 wineserver -w >/dev/null 2>&1
    return 0
}

# windows_path PATH: the Windows form of an absolute Linux path (Wine's
# drive Z: is the Linux root), without starting Wine.
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# wine_register_fake_login DLL WORK_DIR: registers the tests' stand-in for
# the host's credential component (tests/windows/fake_login) as LoginDll.clsLogin,
# under HKEY_CLASSES_ROOT (Wine's COM does not look in the user's classes).
wine_register_fake_login() {
    local dll=$1 work=$2 reg_path
    reg_path="$work/fake_login.reg"
    # A .reg file doubles its backslashes; sed's replacement text escapes them again.
    local reg_dll missing_dll
    reg_dll=$(windows_path "$dll" | sed 's/\\/\\\\/g; s/[\\&|]/\\&/g')
    missing_dll=$(windows_path "$work/no_such_server.dll" | sed 's/\\/\\\\/g; s/[\\&|]/\\&/g')
    sed -e "s|@FAKE_LOGIN_DLL@|$reg_dll|" -e "s|@MISSING_DLL@|$missing_dll|" \
        "$(dirname "${BASH_SOURCE[0]}")/../windows/fake_login/fake_login.reg.in" >"$reg_path" || return 1
    if ! timeout 120 wine reg import "$(windows_path "$reg_path")" </dev/null >"$work/reg-import.log" 2>&1; then
        cat "$work/reg-import.log" >&2
        return 1
    fi
    timeout 120 wine reg query 'HKCR\LoginDll.clsLogin\CLSID' </dev/null >"$work/reg-query.log" 2>&1 || {
        echo "LoginDll.clsLogin is not in the Wine registry after the import" >&2
        return 1
    }
}

# wine_set_environment WORK_DIR NAME=VALUE...: variables of the Windows
# environment of every program in the prefix (the user's, in the registry).
# Wine passes no QT_ variable of the Linux environment to a Windows program,
# so Qt's are set here.
wine_set_environment() {
    local work=$1 pair
    shift
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Environment]\n'
        for pair in "$@"; do printf '"%s"="%s"\n' "${pair%%=*}" "${pair#*=}"; done
    } >"$work/environment.reg" || return 1
    if ! timeout 120 wine reg import "$(windows_path "$work/environment.reg")" </dev/null \
        >"$work/environment-import.log" 2>&1; then
        cat "$work/environment-import.log" >&2
        return 1
    fi
}

# wine_dll_path WINDOWS_BUILD_DIR: sets WINEPATH from the Windows build's
# tests/wine-paths.txt (the folders of Qt's DLLs and of the other DLLs the
# programs need), for programs run from the build tree.
wine_dll_path() {
    local file="$1/tests/wine-paths.txt" key value dlls=""
    [ -f "$file" ] || { echo "no $file: the Windows build is missing" >&2; return 1; }
    while IFS='=' read -r key value; do
        [ "$key" = dll_dir ] && dlls="${dlls:+$dlls;}$(windows_path "$value")"
    done <"$file"
    export WINEPATH="$dlls"
}
