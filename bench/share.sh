# The share case of scripts/bench (sourced by it): the source tree on a
# network share, as real installations have it. An sshd of its own, on a free
# port of 127.0.0.1 only, with host and client keys made for the run in the
# work folder, serves the tree over SFTP; sshfs mounts it. A second way in
# goes through bench/delay_relay.py, which holds every byte back 1 ms in each
# direction. Neither the system's sshd configuration nor ~/.ssh is read or
# written: the server and the client each get a configuration file of their
# own. The mount is made afresh before each timed run (hyperfine --prepare),
# so that none of sshfs's caches carries over from one run to the next.
# Up to date, and 1 % changed: one file in each folder set back in each
# tool's own local target before its run.
#
# Uses from scripts/bench: work, results, runs, size, maketree, log, measure,
# install_layout, cmd_rsync, cmd_ours.

share_sshd_pid=
share_relay_pid=
share_mnt=
share_made_privsep=0

# Stops whatever the share case started; safe to call at any point and more
# than once (the benchmark's exit trap calls it).
share_stop() {
  if [ -n "$share_mnt" ] && mountpoint -q "$share_mnt" 2>/dev/null; then
    fusermount3 -u "$share_mnt" 2>/dev/null || fusermount3 -uz "$share_mnt" 2>/dev/null || true
  fi
  if [ -n "$share_relay_pid" ]; then
    kill "$share_relay_pid" 2>/dev/null || true
    wait "$share_relay_pid" 2>/dev/null || true
    share_relay_pid=
  fi
  if [ -n "$share_sshd_pid" ]; then
    kill "$share_sshd_pid" 2>/dev/null || true
    wait "$share_sshd_pid" 2>/dev/null || true
    share_sshd_pid=
  fi
  if [ "$share_made_privsep" = 1 ]; then
    rmdir /run/sshd 2>/dev/null || true
    share_made_privsep=0
  fi
}

# Why the share case cannot run here, or nothing.
share_missing() {
  local tool
  for tool in sshfs fusermount3 ssh ssh-keygen mountpoint; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages sshfs, openssh-client, util-linux)"; return; }
  done
  [ -x /usr/sbin/sshd ] || { echo "/usr/sbin/sshd is missing (Debian package openssh-server)"; return; }
  [ -x /usr/lib/openssh/sftp-server ] || { echo "/usr/lib/openssh/sftp-server is missing (Debian package openssh-sftp-server)"; return; }
  [ -e /dev/fuse ] || { echo "/dev/fuse is missing (no FUSE in this system or container)"; return; }
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "/dev/fuse cannot be opened by $(id -un)"; return; }
}

share_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# share_wait_port PORT: until something listens on 127.0.0.1:PORT (5 s).
share_wait_port() {
  python3 - "$1" <<'EOF'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
EOF
}

# share_client_config FILE PORT: the ssh client's whole configuration.
share_client_config() {
  cat > "$1" <<EOF
Host meronval-share
  HostName 127.0.0.1
  Port $2
  User $(id -un)
  HostKeyAlias meronval-share
  IdentityFile $share_dir/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $share_dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
  ServerAliveInterval 5
  ServerAliveCountMax 3
EOF
}

share_start() {
  share_dir=$work/share
  share_mnt=$share_dir/mnt
  mkdir -p "$share_mnt"
  ssh-keygen -q -t ed25519 -N '' -C meronval-bench-host -f "$share_dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -C meronval-bench-client -f "$share_dir/client_key"
  cp "$share_dir/client_key.pub" "$share_dir/authorized_keys"
  echo "meronval-share $(cut -d' ' -f1,2 "$share_dir/host_key.pub")" > "$share_dir/known_hosts"

  local port
  port=$(share_free_port)
  cat > "$share_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $share_dir/host_key
PidFile none
AuthorizedKeysFile $share_dir/authorized_keys
AllowUsers $(id -un)
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
Subsystem sftp /usr/lib/openssh/sftp-server
LogLevel ERROR
EOF
  # sshd started as root insists on its (empty) privilege separation folder.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd && share_made_privsep=1
  fi
  local check
  if ! check=$(/usr/sbin/sshd -t -f "$share_dir/sshd_config" 2>&1); then
    echo "sshd cannot start: $check"
    return 1
  fi
  /usr/sbin/sshd -D -e -f "$share_dir/sshd_config" 2>"$share_dir/sshd.log" &
  share_sshd_pid=$!
  share_wait_port "$port" || { echo "sshd did not listen on 127.0.0.1:$port: $(cat "$share_dir/sshd.log")"; return 1; }
  share_client_config "$share_dir/ssh_config" "$port"

  python3 "$root/bench/delay_relay.py" 0 "$port" 1 "$share_dir/relay.port" 2>"$share_dir/relay.log" &
  share_relay_pid=$!
  for _ in $(seq 100); do [ -s "$share_dir/relay.port" ] && break; sleep 0.05; done
  [ -s "$share_dir/relay.port" ] || { echo "the delaying relay did not start: $(cat "$share_dir/relay.log")"; return 1; }
  share_client_config "$share_dir/ssh_config_delay" "$(cat "$share_dir/relay.port")"

  # remount CONFIG: a fresh mount of the source tree through CONFIG.
  cat > "$share_dir/remount" <<EOF
#!/bin/sh
set -e
if mountpoint -q "$share_mnt"; then fusermount3 -u "$share_mnt"; fi
exec timeout 30 sshfs -F "\$1" "meronval-share:$share_dir/src" "$share_mnt"
EOF
  chmod +x "$share_dir/remount"
  "$share_dir/remount" "$share_dir/ssh_config" 2>"$share_dir/sshfs.log" ||
    { echo "sshfs could not mount the share: $(cat "$share_dir/sshfs.log")"; return 1; }
  fusermount3 -u "$share_mnt"
}

share_case() {
  local why
  why=$(share_missing)
  if [ -n "$why" ]; then
    log "share: skipped: $why"
    echo "share_skipped=$why" >> "$results/meta"
    return 0
  fi
  log "share: generating the tree"
  share_dir=$work/share
  mkdir -p "$share_dir"
  python3 "$maketree" generate share "$size" "$share_dir/src" >> "$results/trees"
  local nfiles nfolders
  read -r nfiles nfolders < <(python3 "$maketree" count share "$size")
  if ! share_start > "$share_dir/why"; then
    share_stop
    why=$(cat "$share_dir/why")
    log "share: skipped: $why"
    echo "share_skipped=$why" >> "$results/meta"
    return 0
  fi
  {
    echo "files_share=$nfiles"
    echo "folders_share=$nfolders"
  } >> "$results/meta"

  local t=$share_dir/same/DLL config name tool
  install_layout "$share_dir/same"
  "$share_dir/remount" "$share_dir/ssh_config"
  rsync -rt "$share_mnt/" "$t/"
  fusermount3 -u "$share_mnt"
  for tool in rsync console alone; do
    install_layout "$share_dir/changed-$tool"
    cp -a "$t/." "$share_dir/changed-$tool/DLL/"
  done

  # Up to date over the share, without and with the delay: rsync, ours, and
  # ours with no workers (which a share is walked without in any case); then
  # 1 % changed, the same three.
  for name in share-same share-delay-same; do
    [ "$name" = share-same ] && config=$share_dir/ssh_config || config=$share_dir/ssh_config_delay
    log "share: up to date ($name)"
    measure "$name" "$runs" \
      -p "$share_dir/remount $config" -p "$share_dir/remount $config" -p "$share_dir/remount $config" \
      -n rsync "timeout 300 $(cmd_rsync "$share_mnt" "$t")" \
      -n console "timeout 300 $(cmd_ours "$share_mnt" "$t" console "$name")" \
      -n console-alone "timeout 300 env MERONVAL_BENCH_STAT_WORKERS=0 $(cmd_ours "$share_mnt" "$t" console "$name-alone")"
    fusermount3 -u "$share_mnt"

    # 1 % changed, one file in each folder as far as they go round (100
    # files in 100 of the 112 folders), set back in each tool's own target
    # before its run.
    name=${name%-same}-changed
    log "share: 1 % changed ($name)"
    measure "$name" "$runs" \
      -p "sh -c \"python3 $maketree stale-spread share $size $share_dir/changed-rsync/DLL && $share_dir/remount $config\"" \
      -p "sh -c \"python3 $maketree stale-spread share $size $share_dir/changed-console/DLL && $share_dir/remount $config\"" \
      -p "sh -c \"python3 $maketree stale-spread share $size $share_dir/changed-alone/DLL && $share_dir/remount $config\"" \
      -n rsync "timeout 300 $(cmd_rsync "$share_mnt" "$share_dir/changed-rsync/DLL")" \
      -n console "timeout 300 $(cmd_ours "$share_mnt" "$share_dir/changed-console/DLL" console "$name")" \
      -n console-alone "timeout 300 env MERONVAL_BENCH_STAT_WORKERS=0 $(cmd_ours "$share_mnt" "$share_dir/changed-alone/DLL" console "$name-alone")"
    fusermount3 -u "$share_mnt"
  done
  share_stop
}
