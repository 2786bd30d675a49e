#!/usr/bin/env bash
# bash scripts/check-windows-release.sh: builds the i686 release and checks its files with objdump.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh i686 -DQINGYOU_TESTS=OFF >/dev/null
objdump=i686-w64-mingw32-objdump
program=build-windows-i686/bin/qingyou.exe
engine=build-windows-i686/lib/SkinH_EL.dll
fail() { echo "check-windows-release: $*" >&2; exit 1; }

"$objdump" -f "$program" | grep -q 'file format pei-i386' || fail "$program is not a PE32 for i386"
"$objdump" -f "$program" | grep -q 'architecture: i386' || fail "$program is not for i386"
imports=$("$objdump" -p "$program" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort)
system_dlls="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll"
for dll in $imports; do
  case " $system_dlls " in
    *" $dll "*) ;;
    *) fail "$program imports $dll, which is not one of the system's DLLs" ;;
  esac
done
[ -n "$imports" ] || fail "$program imports nothing"
"$objdump" -f "$engine" | grep -q 'file format pei-i386' || fail "$engine is not a PE32 for i386"
"$objdump" -p "$engine" | grep -Eq '^\s*\[\s*[0-9]+\] SkinH_AttachRes$' ||
  fail "$engine does not export SkinH_AttachRes by its plain name"
echo "check-windows-release: $program imports only $(echo $imports | tr '\n' ' ')"
