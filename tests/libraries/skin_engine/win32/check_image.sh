#!/usr/bin/env bash
# check_image.sh SkinH_EL.dll OBJDUMP: the engine exports SkinH_AttachRes under its plain name and imports nothing
# but libraries every Windows has.
set -euo pipefail
dll=$1
objdump=$2
headers=$("$objdump" -p "$dll")
fail() { echo "check_image.sh: $dll: $*" >&2; exit 1; }

grep -Eq '^[[:space:]]+\[ *[0-9]+\] SkinH_AttachRes$' <<<"$headers" || fail "no export named SkinH_AttachRes"
if grep -Eq '\] SkinH_AttachRes@' <<<"$headers"; then fail "the export carries a stdcall decoration"; fi
while read -r name; do
    case ${name,,} in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | msvcrt.dll) ;;
    *) fail "imports $name" ;;
    esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
echo "$dll: SkinH_AttachRes by name, system imports only"
