#!/bin/sh
# Mounts the benchmark's SMB share with smbnetfs, or takes such a mount down
# again; used by bench/smb.sh, also as a hyperfine --prepare command.
#
#   smb_mount.sh up MOUNT HOME SHARE STATE   mount afresh (taking down any
#                                            mount there first) and wait until
#                                            MOUNT/SHARE answers
#   smb_mount.sh down MOUNT STATE            unmount and wait until that
#                                            smbnetfs has ended
#
# smbnetfs shows the whole network under its mount point: MOUNT/<host>/<share>,
# where <host> may carry a port (127.0.0.1:4455), which is how a server on a
# port other than 445 is reached. It reads ~/.smb/smbnetfs.conf and its
# libsmbclient ~/.smb/smb.conf, hence HOME: a folder of the run's own.
# smbnetfs runs in the foreground (-f) in the background of this script, so
# that its process id is known: STATE/pid holds it, STATE/log is its log.
set -u

mounted() {
  # A FUSE server that died leaves its mount in place but unreadable, so the
  # mount table is asked rather than mountpoint(1).
  awk -v p="$1" '$2 == p { found = 1 } END { exit !found }' /proc/self/mounts
}

# alive PID: the process runs (an ended one may linger as a zombie for a
# while, since its parent, this script, is gone).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  st=$(sed "s/.*) //" "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$st" ] && [ "$st" != Z ] && [ "$st" != X ]
}

down() {
  mnt=$1 state=$2
  if mounted "$mnt"; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -uz "$mnt" 2>/dev/null || true
  fi
  [ -s "$state/pid" ] || return 0
  pid=$(cat "$state/pid")
  rm -f "$state/pid"
  # Only our smbnetfs: an old pid file must not name someone else's process.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = smbnetfs ] || return 0
  # Unmounted, smbnetfs takes about 2 s to end by itself; its workers end
  # with it when it is told to, so it is told at once (2 s, then killed).
  kill "$pid" 2>/dev/null || true
  i=0
  while alive "$pid" && [ $i -lt 40 ]; do sleep 0.05; i=$((i + 1)); done
  if alive "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
}

up() {
  mnt=$1 home=$2 share=$3 state=$4
  mkdir -p "$mnt" "$state"
  down "$mnt" "$state"
  HOME=$home smbnetfs "$mnt" -f -o "log_file=$state/log" </dev/null >>"$state/log" 2>&1 &
  echo $! > "$state/pid"
  # The first look at the share connects (negotiation, session, tree
  # connect), as sshfs connects when it mounts; 10 s at most.
  i=0
  while [ $i -lt 200 ]; do
    if stat "$mnt/$share" >/dev/null 2>&1; then return 0; fi
    alive "$(cat "$state/pid")" || break
    sleep 0.05
    i=$((i + 1))
  done
  echo "smb_mount.sh: $mnt/$share did not answer; smbnetfs log:" >&2
  tail -n 5 "$state/log" >&2
  down "$mnt" "$state"
  return 1
}

case "${1:-}" in
  up) [ $# -eq 5 ] || exit 2; up "$2" "$3" "$4" "$5" ;;
  down) [ $# -eq 3 ] || exit 2; down "$2" "$3" ;;
  *) sed -n '5,9p' "$0" >&2; exit 2 ;;
esac
