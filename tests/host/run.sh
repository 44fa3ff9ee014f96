#!/usr/bin/env bash
# Cross-builds the Windows host with the stand-in engine (mingw-w64) and checks it under Wine
# on a virtual display: shown only after the first frame, size and position at 96 and 144 DPI,
# arguments, title-bar theme, version resource and manifest, exit code 1 when the engine fails.
# The stand-in runs the real engine's child window and monitor DPI code.
# usage: tests/host/run.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"

if [ "${1:-}" = "--cases" ]; then
  # Runs inside xvfb-run; everything else comes from the environment.
  failed=0
  passed=0
  check() { # description, file, extended regex
    if grep -qE -- "$3" "$2"; then
      passed=$((passed + 1)); echo "ok - $1"
    else
      failed=$((failed + 1)); echo "not ok - $1 (no line matching '$3' in $(basename "$2"))"
    fi
  }
  check_absent() {
    if grep -qE -- "$3" "$2"; then
      failed=$((failed + 1)); echo "not ok - $1 (unexpected line matching '$3')"
    else
      passed=$((passed + 1)); echo "ok - $1"
    fi
  }
  check_code() { # description, actual, expected
    if [ "$2" = "$3" ]; then
      passed=$((passed + 1)); echo "ok - $1"
    else
      failed=$((failed + 1)); echo "not ok - $1 (exit code $2, expected $3)"
    fi
  }
  windows_path() { echo "Z:${1//\//\\}"; }
  set_dpi() {
    "$wine" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
    # Wine reads the DPI when its server starts.
    "$wineserver" -k || true
    "$wineserver" -w || true
  }
  run_app() { # report file, extra environment..., -- arguments...
    local report="$1"; shift
    local env=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do env+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    set +e
    env ZESTREL_STANDIN_REPORT="$(windows_path "$report")" "${env[@]}" \
      timeout 120 "$wine" "$app" "$@" 2>"$report.stderr"
    code=$?
    set -e
  }

  personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

  set_dpi 96
  "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 0 /f >/dev/null
  report="$work/dpi96.txt"
  run_app "$report" ZESTREL_STANDIN_CLOSE_AFTER_FIRST_FRAME=1 ZESTREL_STANDIN_SWITCH_TO_LIGHT=1 \
    -- "äöü" "" "a b" "Grüße 🍲"
  check_code "96 DPI: closing the window ends the program with 0" "$code" 0
  check "96 DPI: engine asked for the monitor's DPI" "$report" '^dpi 96$'
  check "bundle: module, assets and Unicode data in data\\ beside the program" "$report" \
    '^engine module=.*\\data\\app\.so assets=.*\\data\\assets icu=.*\\data\\icudtl\.dat$'
  check "arguments: count without the program path" "$report" '^argc 4$'
  check "arguments: non-ASCII text arrives as UTF-8" "$report" '^arg 0 c3a4c3b6c3bc$'
  check "arguments: an empty argument keeps its position" "$report" '^arg 1 -$'
  check "arguments: a quoted argument with a space stays one" "$report" '^arg 2 612062$'
  check "arguments: a character outside the BMP (surrogate pair) arrives whole" "$report" \
    '^arg 3 4772c3bcc39f6520f09f8db2$'
  version="$(sed -n 's/^set(ZESTREL_VERSION \(.*\))$/\1/p' "$root/cmake/ZestrelVersion.cmake")"
  build_number="$(sed -n 's/^set(ZESTREL_BUILD_NUMBER \(.*\))$/\1/p' "$root/cmake/ZestrelVersion.cmake")"
  numbers="${version//./\\.}\\.$build_number"
  named="${version//./\\.}\\+$build_number"
  check "version resource: numbers $version.$build_number, name Zestrel, version $version+$build_number" \
    "$report" \
    "^version file=$numbers product=$numbers FileDescription=Zestrel ProductName=Zestrel FileVersion=$named ProductVersion=$named\$"
  check "manifest: per-monitor DPI awareness" "$report" '^dpi_awareness 2$'
  check "icon resource 101" "$report" '^icon ok$'
  if [ "$(grep '^plugin ' "$report" | tr '\n' ' ')" = \
       "plugin zestrel.deep_links plugin zestrel.connectivity plugin zestrel.share plugin zestrel.url_opener " ]; then
    passed=$((passed + 1)); echo "ok - plugins: deep links, connectivity, share, URL opening"
  else
    failed=$((failed + 1)); echo "not ok - plugins out of order: $(grep '^plugin ' "$report" | tr '\n' ' ')"
  fi
  check "window hidden when the first frame is drawn, view already its child" "$report" \
    '^first_frame parent_visible=0 child_of_root=1$'
  check "96 DPI: shown after the frame, 1280 x 720 at (10, 10), view fills the client area" \
    "$report" '^shown visible=1 window=10,10,1280,720 client=0,0,([0-9]+),([0-9]+) child=([0-9]+),([0-9]+),\1,\2 content=\3,\4,\1,\2 focus=1$'
  check "title Zestrel" "$report" '^title Zestrel$'
  check "a font change reaches the engine" "$report" '^fonts_reloaded$'
  check "a DPI change moves to the suggested rectangle and the view follows" "$report" \
    '^after_dpi_change window=40,50,1000,600 client=0,0,([0-9]+),([0-9]+) child=0,0,\1,\2 content=0,0,\1,\2$'
  check "a settings change of the top-level window reaches the view" "$report" \
    '^view_notified 0x1a ImmersiveColorSet$'
  check "the view controller is destroyed with the window" "$report" '^destroyed$'
  if [ "$(grep -E '^(dwm|colorization_changed|first_frame|view_notified 0x320)' "$report" | tr '\n' ' ')" = \
       "dwm attribute=20 value=1 first_frame parent_visible=0 child_of_root=1 colorization_changed view_notified 0x320 dwm attribute=20 value=0 " ]; then
    passed=$((passed + 1)); echo "ok - title bar: dark for dark apps at creation, light after the system switched; the view heard of it first"
  else
    failed=$((failed + 1))
    echo "not ok - title bar: $(grep -E '^(dwm|colorization_changed|first_frame|view_notified 0x320)' "$report" | tr '\n' ' ')"
  fi

  "$wine" reg delete "$personalize" /v AppsUseLightTheme /f >/dev/null 2>&1 || true
  set_dpi 144
  report="$work/dpi144.txt"
  run_app "$report" ZESTREL_STANDIN_CLOSE_AFTER_FIRST_FRAME=1 --
  check_code "144 DPI: exit code 0" "$code" 0
  check "144 DPI: engine reports 144" "$report" '^dpi 144$'
  check "144 DPI: no arguments" "$report" '^argc 0$'
  check "144 DPI: 1920 x 1080 at (15, 15)" "$report" '^shown visible=1 window=15,15,1920,1080 '
  check "144 DPI: hidden at the first frame" "$report" '^first_frame parent_visible=0'
  check_absent "no theme setting: the title bar is left alone" "$report" '^dwm '

  report="$work/fail.txt"
  run_app "$report" ZESTREL_STANDIN_FAIL_VIEW=1 --
  check_code "engine cannot make the view: exit code 1" "$code" 1
  check_absent "engine cannot make the view: the window is never shown" "$report" '^(first_frame|shown)'
  check "engine cannot make the view: its message on stderr" "$report.stderr" \
    'the view could not be created'
  check_absent "the host adds no message of its own" "$report.stderr" '^[^z]'

  "$wineserver" -k || true
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

build="${1:-$root/build/host-win}"
cmake -S "$root/tests/host/cross" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2

wine="$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
work="$(mktemp -d)"
trap 'WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT

export wine wineserver work
export app="$build/bundle/quirlo_app.exe"
# dwmapi=n: the recording dwmapi.dll in the bundle instead of Wine's own.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;dwmapi=n"
# The first start of a prefix sets it up (about 10 s); errors of its 32-bit half do not matter.
"$wine" wineboot -i >/dev/null 2>&1 || true
"$wineserver" -w || true
xvfb-run -a -s "-screen 0 2560x1600x24" bash "$0" --cases
