# The SMB cases of scripts/bench (sourced by it, after bench/share.sh): the
# source tree on a real SMB server, as most installations have it.
#
# smbd (Debian package samba) runs in the foreground on a free port of
# 127.0.0.1 only, with an smb.conf of its own and its state, lock, private,
# cache and pid folders in the work folder, so that nothing of the system's
# Samba is read or written. It exports the tree read-only as the share "lib".
# The login is a throwaway name made for the run, mapped (username map) to
# the user running the benchmark, whose password in the run's own password
# database is drawn for the run and handed to smbpasswd -s on its standard
# input; it is written nowhere but the client's auth file (mode 600).
#
# The client is smbnetfs (a FUSE SMB client; a kernel without cifs needs
# one), with a HOME of its own: ~/.smb/smbnetfs.conf, ~/.smb/smbnetfs.auth
# and libsmbclient's ~/.smb/smb.conf, which keeps libsmbclient's own state in
# the work folder and its name lookups off the network. smbnetfs shows a
# server under its mount point by name, and a port may follow the name:
# MOUNT/127.0.0.1:PORT/lib, so smbd needs neither port 445 nor a namespace.
# With the delay, the port is bench/delay_relay.py's, which holds every byte
# back 1 ms in each direction. Each timed run gets a fresh mount
# (bench/smb_mount.sh, hyperfine --prepare), so that no cache carries over.
#
# smbd counts the requests it serves (smbd profiling level = count);
# smbstatus -P reads the counts, which give the requests of one run.
#
# Uses from scripts/bench and bench/share.sh: root, work, results, runs,
# size, maketree, driver, log, measure, install_layout, cmd_rsync, cmd_ours,
# share_free_port, share_wait_port.

smb_smbd_pid=
smb_relay_pid=
smb_dir=
smb_started=0
smb_mount=$root/bench/smb_mount.sh

# Stops whatever the SMB cases started, each by its process id; safe to call
# at any point and more than once (the benchmark's exit trap calls it).
smb_stop() {
  local state
  if [ -n "$smb_dir" ] && [ -d "$smb_dir/mounts" ]; then
    for state in "$smb_dir"/mounts/*; do
      [ -d "$state" ] && "$smb_mount" down "$state/mnt" "$state"
    done
  fi
  if [ -n "$smb_relay_pid" ]; then
    kill "$smb_relay_pid" 2>/dev/null || true
    wait "$smb_relay_pid" 2>/dev/null || true
    smb_relay_pid=
  fi
  if [ -n "$smb_smbd_pid" ]; then
    # Its helpers and the servers of its clients end when it does.
    kill "$smb_smbd_pid" 2>/dev/null || true
    wait "$smb_smbd_pid" 2>/dev/null || true
    smb_smbd_pid=
  fi
  smb_started=0
}

# Installs samba and smbnetfs when they are missing, the way scripts/bootstrap
# installs the rest (which lists what every build needs; these two only the
# SMB cases do). A failure is not fatal: the cases then say what is missing.
smb_install() {
  local p missing=() sudo=()
  for p in samba smbnetfs fuse3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null || return 0
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  log "smb: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1 ||
    log "smb: could not install ${missing[*]}"
}

# Why the SMB cases cannot run here, or nothing.
smb_missing() {
  local tool
  [ -x /usr/sbin/smbd ] || { echo "/usr/sbin/smbd is missing (Debian package samba)"; return; }
  for tool in smbpasswd smbstatus; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian package samba)"; return; }
  done
  command -v smbnetfs >/dev/null || { echo "smbnetfs is missing (Debian package smbnetfs)"; return; }
  command -v fusermount3 >/dev/null || { echo "fusermount3 is missing (Debian package fuse3)"; return; }
  [ -e /dev/fuse ] || { echo "/dev/fuse is missing (no FUSE in this system or container)"; return; }
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "/dev/fuse cannot be opened by $(id -un)"; return; }
  # smbd takes on the identity of whoever logs in.
  [ "$(id -u)" -eq 0 ] || { echo "smbd must be started as root"; return; }
}

smb_start() {
  local server=$smb_dir/server client=$smb_dir/home d
  for d in state lock private cache pid ncalrpc log; do mkdir -p "$server/$d"; done
  smb_port=$(share_free_port)
  local unix_user login password
  unix_user=$(id -un)
  login=mvb$(python3 -c 'import secrets; print(secrets.token_hex(4))')
  echo "$unix_user = $login" > "$server/usermap"
  cat > "$server/smb.conf" <<EOF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $smb_port
  disable netbios = yes
  state directory = $server/state
  lock directory = $server/lock
  private dir = $server/private
  binddns dir = $server/private/bind-dns
  cache directory = $server/cache
  pid directory = $server/pid
  ncalrpc dir = $server/ncalrpc
  passdb backend = tdbsam:$server/private/passdb.tdb
  username map = $server/usermap
  map to guest = never
  usershare max shares = 0
  rpc start on demand helpers = no
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  log file = $server/log/smbd.log
  log level = 0
  smbd profiling level = count
[lib]
  path = $smb_dir/src
  read only = yes
  valid users = $unix_user
EOF
  password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
  if ! printf '%s\n%s\n' "$password" "$password" |
      smbpasswd -c "$server/smb.conf" -s -a "$unix_user" >"$server/log/smbpasswd" 2>&1; then
    echo "smbpasswd could not set the password: $(tail -n 2 "$server/log/smbpasswd")"
    return 1
  fi
  mkdir -p -m 700 "$client" "$client/.smb"
  for d in state lock private cache pid ncalrpc; do mkdir -p "$client/samba/$d"; done
  (
    umask 077
    cat > "$client/.smb/smb.conf" <<EOF
[global]
  disable netbios = yes
  name resolve order = host
  state directory = $client/samba/state
  lock directory = $client/samba/lock
  private dir = $client/samba/private
  cache directory = $client/samba/cache
  pid directory = $client/samba/pid
  ncalrpc dir = $client/samba/ncalrpc
  log level = 0
EOF
    # No browsing of the network (no broadcasts), no keyring.
    cat > "$client/.smb/smbnetfs.conf" <<EOF
smb_query_browsers "false"
use_libsecret "false"
config_update_period 0
include "smbnetfs.auth"
EOF
    printf 'auth "%s" "%s"\n' "$login" "$password" > "$client/.smb/smbnetfs.auth"
  )
  chmod 600 "$client/.smb"/*

  # In a process group of its own (smbd's default): ending, smbd signals its
  # whole group, which would otherwise be this script's.
  /usr/sbin/smbd -F -s "$server/smb.conf" -d 0 </dev/null >"$server/log/stdout" 2>&1 &
  smb_smbd_pid=$!
  share_wait_port "$smb_port" ||
    { echo "smbd did not listen on 127.0.0.1:$smb_port: $(tail -n 3 "$server/log/stdout" "$server/log/smbd.log" 2>/dev/null)"; return 1; }

  python3 "$root/bench/delay_relay.py" 0 "$smb_port" 1 "$smb_dir/relay.port" 2>"$smb_dir/relay.log" &
  smb_relay_pid=$!
  for _ in $(seq 100); do [ -s "$smb_dir/relay.port" ] && break; sleep 0.05; done
  [ -s "$smb_dir/relay.port" ] || { echo "the delaying relay did not start: $(cat "$smb_dir/relay.log")"; return 1; }
  smb_relay_port=$(cat "$smb_dir/relay.port")

  # One mount to see that it all works, through the relay too.
  local state=$smb_dir/mounts/main
  "$smb_mount" up "$state/mnt" "$client" "127.0.0.1:$smb_relay_port/lib" "$state" 2>"$smb_dir/why-mount" ||
    { echo "smbnetfs could not mount the share: $(cat "$smb_dir/why-mount")"; return 1; }
  "$smb_mount" down "$state/mnt" "$state"
  smb_started=1
}

# The tree and the server, once for both SMB kinds; 1 if they are skipped.
smb_prepare() {
  [ "$smb_started" = 1 ] && return 0
  [ -n "$smb_dir" ] && return 1   # tried before and skipped
  smb_dir=$work/smb
  mkdir -p "$smb_dir"
  local why
  why=$(smb_missing)
  if [ -z "$why" ]; then
    log "smb: generating the tree"
    python3 "$maketree" generate smb "$size" "$smb_dir/src" >> "$results/trees"
    if ! smb_start > "$smb_dir/why"; then
      smb_stop
      why=$(cat "$smb_dir/why")
      [ -n "$why" ] || why="the server could not be started"
    fi
  fi
  if [ -n "$why" ]; then
    log "smb: skipped: $why"
    echo "smb_skipped=$why" >> "$results/meta"
    return 1
  fi
  local nfiles nfolders
  read -r nfiles nfolders < <(python3 "$maketree" count smb "$size")
  {
    echo "files_smb=$nfiles"
    echo "folders_smb=$nfolders"
  } >> "$results/meta"
  return 0
}

# smb_requests FILE: smbd's request counts so far, "<request> <count>" lines,
# once every client that was connected has gone and its counts are written
# (a server process writes its counts when it ends, and once a second).
smb_requests() {
  local conf=$smb_dir/server/smb.conf previous= now
  for _ in $(seq 50); do
    now=$(smbstatus -s "$conf" -b 2>/dev/null || true)
    case $now in *ipv4:*) sleep 0.1 ;; *) break ;; esac
  done
  for _ in $(seq 20); do
    now=$(smbstatus -s "$conf" -P 2>/dev/null |
      awk '/^smb2_[a-z_]*_count:/ { n = $1; sub(/^smb2_/, "", n); sub(/_count:$/, "", n); print n, $2 }')
    [ -n "$previous" ] && [ "$now" = "$previous" ] && break
    previous=$now
    sleep 0.3
  done
  printf '%s\n' "$now" > "$1"
}

# smb_requests_between BEFORE AFTER OUT: the requests served in between.
smb_requests_between() {
  join "$1" "$2" | awk '{ print $1, $3 - $2 }' > "$3"
}

# Mirroring over SMB, one launcher: up to date and 1 % changed (one file in
# each folder, as far as they go round), with no delay and 1 ms each way.
smb_case() {
  smb_prepare || return 0
  local home=$smb_dir/home state=$smb_dir/mounts/main runs_smb=$(( runs > 5 ? 5 : runs ))
  local mnt=$state/mnt src=$smb_dir/src t=$smb_dir/same/DLL tool port share name remount
  echo "smb_runs=$runs_smb" >> "$results/meta"
  install_layout "$smb_dir/same"
  rsync -rt "$src/" "$t/"
  for tool in rsync console; do
    install_layout "$smb_dir/changed-$tool"
    rsync -rt "$src/" "$smb_dir/changed-$tool/DLL/"
  done

  for port in "$smb_port" "$smb_relay_port"; do
    share=127.0.0.1:$port/lib
    [ "$port" = "$smb_port" ] && name=smb || name=smb-delay
    remount="$smb_mount up $mnt $home $share $state"
    log "smb: up to date ($name)"
    measure "$name-same" "$runs_smb" -p "$remount" -p "$remount" \
      -n rsync "timeout 300 $(cmd_rsync "$mnt/$share" "$t")" \
      -n console "timeout 300 $(cmd_ours "$mnt/$share" "$t" console "$name-same")"
    log "smb: 1 % changed ($name)"
    measure "$name-changed" "$runs_smb" \
      -p "sh -c \"python3 $maketree stale-spread smb $size $smb_dir/changed-rsync/DLL && $remount\"" \
      -p "sh -c \"python3 $maketree stale-spread smb $size $smb_dir/changed-console/DLL && $remount\"" \
      -n rsync "timeout 300 $(cmd_rsync "$mnt/$share" "$smb_dir/changed-rsync/DLL")" \
      -n console "timeout 300 $(cmd_ours "$mnt/$share" "$smb_dir/changed-console/DLL" console "$name-changed")"
  done
  "$smb_mount" down "$mnt" "$state"

  # The requests of one run of each, no delay: mount, run, unmount, between
  # two readings of the server's counts.
  log "smb: requests per run"
  share=127.0.0.1:$smb_port/lib
  local case target before=$smb_dir/requests.before after=$smb_dir/requests.after
  for case in same changed; do
    for tool in rsync console; do
      [ "$case" = same ] && target=$t || target=$smb_dir/changed-$tool/DLL
      [ "$case" = same ] || python3 "$maketree" stale-spread smb "$size" "$target"
      smb_requests "$before"
      "$smb_mount" up "$mnt" "$home" "$share" "$state"
      if [ "$tool" = rsync ]; then
        timeout 300 rsync -rt "$mnt/$share/" "$target/"
      else
        timeout 300 "$driver" console "$mnt/$share" "$target" 2>/dev/null
      fi
      "$smb_mount" down "$mnt" "$state"
      smb_requests "$after"
      smb_requests_between "$before" "$after" "$results/smb-requests.$case.$tool"
    done
  done
  rm -rf "$smb_dir/same" "$smb_dir"/changed-*
}

# smb_check_targets OUT TARGET...: every target whole (the same contents and
# whole-second times as the tree); the files that are not go to OUT.
smb_check_targets() {
  local out=$1 t
  shift
  for t in "$@"; do
    rsync -rtcn --itemize-changes "$smb_dir/src/" "$t/" | grep -v '^\.d' | sed "s|^|$t: |" >> "$out" || true
  done
}

# Many desktops, one server: MERONVAL_BENCH_LAUNCHERS (20) launchers started
# at once, no delay, each through its own smbnetfs mount into its own
# installation, and one launcher alone in the same round; up to date and
# 1 % changed, with the statuses taken ahead as the file layer chooses and
# with no workers.
smb_load_case() {
  smb_prepare || return 0
  local n=${MERONVAL_BENCH_LAUNCHERS:-20} rounds=$(( runs > 5 ? 5 : runs ))
  local home=$smb_dir/home share=127.0.0.1:$smb_port/lib load=$smb_dir/load
  local i round case workers env_workers state name before=$smb_dir/requests.before after=$smb_dir/requests.after
  echo "smb_load_launchers=$n" >> "$results/meta"
  echo "smb_load_runs=$rounds" >> "$results/meta"
  mkdir -p "$load"
  log "smb: $n launchers at once: mirroring $n targets"
  for i in $(seq "$n") alone; do
    install_layout "$load/t$i"
    rsync -rt "$smb_dir/src/" "$load/t$i/DLL/"
  done
  : > "$results/smb-load-check"
  for round in $(seq 0 "$rounds"); do
    for case in same changed; do
      for workers in pool none; do
        [ "$workers" = none ] && env_workers="MERONVAL_BENCH_STAT_WORKERS=0" || env_workers=
        name=$case.$workers.$round
        log "smb: $n launchers at once, round $round of $rounds, $case, workers: $workers"
        # All of them at once, each with a fresh mount of its own.
        : > "$load/commands"
        for i in $(seq "$n"); do
          [ "$case" = changed ] && python3 "$maketree" stale-spread smb "$size" "$load/t$i/DLL"
          echo "env $env_workers $driver console $smb_dir/mounts/load$i/mnt/$share $load/t$i/DLL" >> "$load/commands"
        done
        smb_requests "$before"
        local pids=() failed=0
        for i in $(seq "$n"); do
          state=$smb_dir/mounts/load$i
          "$smb_mount" up "$state/mnt" "$home" "$share" "$state" 2>>"$load/mount.log" &
          pids+=($!)
        done
        for i in "${pids[@]}"; do wait "$i" || failed=1; done
        [ "$failed" = 0 ] || { log "smb: a mount of the load case failed: $(tail -n 3 "$load/mount.log")"; return 1; }
        python3 "$root/bench/load.py" "$results/smb-load.$name.json" 300 "$load/commands" ||
          log "smb: a launcher of the load case failed"
        pids=()
        for i in $(seq "$n"); do
          state=$smb_dir/mounts/load$i
          "$smb_mount" down "$state/mnt" "$state" &
          pids+=($!)
        done
        for i in "${pids[@]}"; do wait "$i" || true; done
        smb_requests "$after"
        smb_requests_between "$before" "$after" "$results/smb-load-requests.$name"
        smb_check_targets "$results/smb-load-check" $(for i in $(seq "$n"); do echo "$load/t$i/DLL"; done)

        # One alone, the same way.
        state=$smb_dir/mounts/alone
        [ "$case" = changed ] && python3 "$maketree" stale-spread smb "$size" "$load/talone/DLL"
        echo "env $env_workers $driver console $state/mnt/$share $load/talone/DLL" > "$load/commands"
        smb_requests "$before"
        "$smb_mount" up "$state/mnt" "$home" "$share" "$state"
        python3 "$root/bench/load.py" "$results/smb-alone.$name.json" 300 "$load/commands" ||
          log "smb: the launcher alone failed"
        "$smb_mount" down "$state/mnt" "$state"
        smb_requests "$after"
        smb_requests_between "$before" "$after" "$results/smb-alone-requests.$name"
        smb_check_targets "$results/smb-load-check" "$load/talone/DLL"
      done
    done
  done
  # The first round warms the caches and is not counted.
  rm -f "$results"/smb-load.*.0.json "$results"/smb-alone.*.0.json \
    "$results"/smb-load-requests.*.0 "$results"/smb-alone-requests.*.0
  rm -rf "$load"
}
