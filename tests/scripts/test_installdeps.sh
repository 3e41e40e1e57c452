#!/usr/bin/env bash
# scripts/install-deps waits for the package manager's locks while another program holds them, and gives up with
# apt's own message once its bound runs out.
#
# The script runs against private apt and dpkg folders (APT_CONFIG, DPKG_ADMINDIR): every package looks missing,
# the source lists are empty, so nothing can be downloaded or installed, and the locks the test holds are the
# private folders' own. apt's next error after the locks, "Unable to locate package", shows that the script went on.
#
#   test_installdeps.sh PATH-OF-INSTALL-DEPS
set -euo pipefail
script=$1

skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in apt-get apt-config dpkg-query perl python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed; the test needs a Debian machine with it"
done

work=$(mktemp -d)
holder=""
cleanup() {
    if [ -n "$holder" ]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/etc/{apt.conf.d,sources.list.d,preferences.d,trusted.gpg.d} "$work"/state/lists/partial \
    "$work"/cache/archives/partial "$work"/dpkg/{info,updates} "$work"/log "$work"/bin
: >"$work/etc/sources.list"
: >"$work/dpkg/status"
# Dir::Bin::dpkg is a program that does nothing, so that not even a fault of this sandbox could change the machine's
# packages.
cat >"$work/apt.conf" <<CONF
Dir::Etc "$work/etc";
Dir::Etc::Parts "$work/etc/apt.conf.d";
Dir::State "$work/state";
Dir::State::status "$work/dpkg/status";
Dir::Cache "$work/cache";
Dir::Log "$work/log";
Dir::Bin::dpkg "/bin/true";
CONF
export APT_CONFIG=$work/apt.conf DPKG_ADMINDIR=$work/dpkg
# The messages are matched in English.
export LC_ALL=C
unset TAVLO_APT_LOCK_TIMEOUT
# Not as root the script calls sudo, which would reach for the machine's own apt: the stand-in runs the command as
# the user, in this environment.
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
export PATH=$work/bin:$PATH

dpkg-query -W cmake >/dev/null 2>&1 && skip "dpkg-query does not read the private database that DPKG_ADMINDIR names"

# Holds an fcntl lock, the kind apt takes, on the file $1 for $2 seconds in the background; python3, not the perl
# that the script waits with, so that a wrong lock call there is not mirrored here. The holder writes the file
# "released" before letting go, so whoever gets the lock after it finds that file there. Returns once the lock is
# held; the holder opens the pipe first, so that its failure ends the read instead of leaving it waiting.
hold_lock() {
    rm -f "$work/released"
    mkfifo "$work/ready"
    python3 -c '
import fcntl, os, sys, time
with open(sys.argv[3], "w") as ready:
    lock = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(lock, fcntl.LOCK_EX)
    ready.write("held\n")
time.sleep(float(sys.argv[2]))
open(sys.argv[4], "w").close()
os.close(lock)
' "$1" "$2" "$work/ready" "$work/released" &
    holder=$!
    local line=""
    read -r line <"$work/ready" || true
    rm -f "$work/ready"
    [ "$line" = held ] || { echo "the lock holder did not start"; exit 1; }
}

# Whether one of apt's error lines names the lock file $1: "Could not get lock" at once, "Unable to acquire the dpkg
# frontend lock" after a wait.
lock_error() {
    grep '^E: ' "$work/output" | grep -qF "$1"
}

failures=0
fail() {
    echo "FAIL: $*"
    sed 's/^/    /' "$work/output"
    failures=$((failures + 1))
}

# Held for a few seconds: the script waits (on its default bound) and reaches apt's next error. Without the wait it
# stops at once with apt's error on the lock or, for the downloads' lock (which apt meets only once it has
# something to download), runs on while the lock is still held.
while read -r lock step; do
    hold_lock "$work/$lock" 4
    status=0
    "$script" >"$work/output" 2>&1 || status=$?
    released=no
    [ -e "$work/released" ] && released=yes
    wait "$holder" || true
    holder=""
    if lock_error "$work/$lock"; then
        fail "$step: stopped at the held $lock instead of waiting for it"
    elif ! grep -q '^E: Unable to locate package' "$work/output" || [ $status -ne 100 ]; then
        fail "$step: with $lock held for a while, expected apt's next error (status 100), got status $status"
    elif [ $released = no ]; then
        fail "$step: went on while $lock was still held"
    else
        echo "ok: $step waits for $lock"
    fi
done <<'CASES'
state/lists/lock update
dpkg/lock-frontend install
dpkg/lock install
cache/archives/lock install
CASES

# Held past the bound (shortened here to 2 s): the script ends with apt's own message while the lock is still held.
while read -r lock step; do
    hold_lock "$work/$lock" 60
    status=0
    TAVLO_APT_LOCK_TIMEOUT=2 "$script" >"$work/output" 2>&1 || status=$?
    released=no
    [ -e "$work/released" ] && released=yes
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=""
    if [ $released = yes ]; then
        fail "$step: waited for $lock past the bound"
    elif ! lock_error "$work/$lock" || [ $status -ne 100 ]; then
        fail "$step: with $lock held past the bound, expected apt's lock error (status 100), got status $status"
    else
        echo "ok: $step gives up on $lock after the bound"
    fi
done <<'CASES'
state/lists/lock update
dpkg/lock-frontend install
CASES

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
