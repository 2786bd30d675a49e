#!/usr/bin/env bash
# Sourced: qy_apt_install [--with-recommends] PACKAGE... installs those of the Debian packages not installed yet
# (as root, through sudo otherwise; without their recommendations unless asked); qy_apt_missing PACKAGE... names those not installed. Downloads ride over a
# passing network fault: apt retries each file, and a failed update or install is tried again (qy_retry, which the
# other fetches use too).
# Inside the scripts' own network namespaces (QY_IN_NAMESPACE) nothing can be fetched: there it only says what
# is missing and fails.

qy_apt_missing() {
  # One dpkg-query for them all: one a package is a tenth of a second on a busy machine.
  dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' "$@" 2>/dev/null |
    awk -v native="$(dpkg --print-architecture)" -v wanted="$*" '
      / install ok installed$/ { split($1, name, ":"); installed[$1]; if (name[2] == native || name[2] == "all") installed[name[1]] }
      END { n = split(wanted, list, " "); for (i = 1; i <= n; i++) if (!(list[i] in installed)) print list[i] }'
}

# qy_retry WHAT COMMAND...: runs the command up to three times, waiting 10 s and then 20 s between attempts, for a
# passing network fault; says WHAT failed on each retry.
qy_retry() {
  local what=$1 attempt
  shift
  for attempt in 1 2 3; do
    "$@" && return 0
    [ "$attempt" -lt 3 ] || break
    echo "$what failed (attempt $attempt of 3); trying again" >&2
    sleep $((attempt * 10))
  done
  return 1
}

# qy_apt_fetch RECOMMENDS PACKAGE...: fresh lists first (old ones may name files the mirror no longer has), then the
# packages.
qy_apt_fetch() {
  local recommends=$1 sudo=""
  shift
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local apt=(${sudo:+"$sudo"} env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=5 -o DPkg::Lock::Timeout=900)
  "${apt[@]}" -q update && "${apt[@]}" install -y -q "$recommends" "$@"
}

qy_apt_install() {
  local recommends=--no-install-recommends missing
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
  qy_retry apt-get qy_apt_fetch "$recommends" "${missing[@]}" && return 0
  echo "could not install: ${missing[*]}" >&2
  return 1
}
