#!/usr/bin/env bash
# bash scripts/check-windows-release.sh: builds the i686 release and checks its files with objdump.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh i686 >/dev/null
objdump=i686-w64-mingw32-objdump
program=build-windows-i686/bin/qingyou.exe
engine=build-windows-i686/lib/SkinH_EL.dll
fail() { echo "check-windows-release: $*" >&2; exit 1; }

# Whole outputs first: grep -q stops reading early, and under pipefail the writer's broken pipe would fail the check.
program_header=$("$objdump" -f "$program")
program_details=$("$objdump" -p "$program")
engine_header=$("$objdump" -f "$engine")
engine_details=$("$objdump" -p "$engine")
grep -q 'file format pei-i386' <<<"$program_header" || fail "$program is not a PE32 for i386"
grep -q 'architecture: i386' <<<"$program_header" || fail "$program is not for i386"
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$program_details" | tr 'A-Z' 'a-z' | sort)
system_dlls="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll"
for dll in $imports; do
  case " $system_dlls " in
    *" $dll "*) ;;
    *) fail "$program imports $dll, which is not one of the system's DLLs" ;;
  esac
done
[ -n "$imports" ] || fail "$program imports nothing"
grep -q 'file format pei-i386' <<<"$engine_header" || fail "$engine is not a PE32 for i386"
grep -Eq '^\s*\[\s*[0-9]+\] SkinH_AttachRes$' <<<"$engine_details" ||
  fail "$engine does not export SkinH_AttachRes by its plain name"
echo "check-windows-release: $program imports only $(echo $imports | tr '\n' ' ')"
