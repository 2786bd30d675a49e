#!/usr/bin/env bash
# Sourced: qy_apt_install [--with-recommends] PACKAGE... installs those of the Debian packages not installed yet
# (as root, through sudo otherwise; without their recommendations unless asked); qy_apt_missing PACKAGE... names those not installed. Downloads ride over a
# passing network fault: apt retries each file, and a failed update or install is tried again.
# Inside the scripts' own network namespaces (QY_IN_NAMESPACE) nothing can be fetched: there it only says what
# is missing and fails.

qy_apt_missing() {
  # One dpkg-query for them all: one a package is a tenth of a second on a busy machine.
  dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' "$@" 2>/dev/null |
    awk -v native="$(dpkg --print-architecture)" -v wanted="$*" '
      / install ok installed$/ { split($1, name, ":"); installed[$1]; if (name[2] == native || name[2] == "all") installed[name[1]] }
      END { n = split(wanted, list, " "); for (i = 1; i <= n; i++) if (!(list[i] in installed)) print list[i] }'
}

qy_apt_install() {
  local recommends=--no-install-recommends missing sudo="" attempt
  if [ "${1:-}" = "--with-recommends" ]; then
    recommends=--install-recommends
    shift
  fi
  mapfile -t missing < <(qy_apt_missing "$@")
  [ "${#missing[@]}" -gt 0 ] || return 0
  if [ -n "${QY_IN_NAMESPACE:-}" ]; then
    echo "missing Debian packages: ${missing[*]}; install them first with: bash scripts/install-deps.sh --test" >&2
    return 1
  fi
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local apt=(${sudo:+"$sudo"} env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=5 -o DPkg::Lock::Timeout=900)
  # Fresh lists first: old ones may name files the mirror no longer has.
  for attempt in 1 2 3; do
    "${apt[@]}" -q update && "${apt[@]}" install -y -q "$recommends" "${missing[@]}" && return 0
    [ "$attempt" -lt 3 ] || break
    echo "apt-get failed (attempt $attempt of 3); trying again" >&2
    sleep $((attempt * 10))
  done
  echo "could not install: ${missing[*]}" >&2
  return 1
}
