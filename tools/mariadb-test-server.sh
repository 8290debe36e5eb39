#!/usr/bin/env bash
# Private MariaDB server for the mysql-labelled tests: no system service, a data
# folder of its own, loopback only. Writes "host port user password socket"
# to <dir>/info once the server answers.
#   mariadb-test-server.sh start <dir>
#   mariadb-test-server.sh stop <dir>
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?data folder}

stop() {
  if [[ -f "$dir/pid" ]]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}

case "$cmd" in
  start)
    stop
    mkdir -p "$dir/data"
    mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
      --skip-test-db --user=root >"$dir/install.log" 2>&1
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' 2>/dev/null \
      || node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
    mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
      --bind-address=127.0.0.1 --user=root --pid-file="$dir/pid" --skip-name-resolve \
      --innodb-buffer-pool-size=64M --log-error="$dir/error.log" >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
      if mariadb --no-defaults --socket="$dir/sock" -uroot -e "SELECT 1" >/dev/null 2>&1; then
        password=kyd-test
        mariadb --no-defaults --socket="$dir/sock" -uroot -e \
          "CREATE USER IF NOT EXISTS 'kyd'@'127.0.0.1' IDENTIFIED BY '$password'; GRANT ALL ON *.* TO 'kyd'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;"
        echo "127.0.0.1 $port kyd $password $dir/sock" >"$dir/info"
        exit 0
      fi
      sleep 0.1
    done
    echo "mariadb did not start; see $dir/error.log" >&2
    cat "$dir/error.log" >&2 || true
    exit 1
    ;;
  stop) stop ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
