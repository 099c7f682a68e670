#!/usr/bin/env bash
# Three nodes sharing users and rooms over a private Redis, for trying the
# node link by hand: make cluster (Ctrl+C stops every process).
#   tools/cluster.sh BINARY SITE_DIR RUN_DIR [REDIS_PORT]
# With SENTINEL=1 Redis gets a replica (port + 1) and three sentinels
# (ports 26390 to 26392) that fail over to it; the nodes follow them:
# kill the master (its pid is printed) and watch the nodes move.
set -euo pipefail
binary=$(realpath "$1")
site=$(realpath "$2")
run_dir=$3
redis_port=${4:-6390}
mkdir -p "$run_dir/redis"
run_dir=$(realpath "$run_dir")

redis_pid=
helper_pids=()
node_pids=()
# The nodes go first, so that each says goodbye while Redis is still there.
stop_all() {
  trap - INT TERM EXIT
  for pid in "${node_pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${node_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for pid in "${helper_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -n "$redis_pid" ]; then kill -TERM "$redis_pid" 2>/dev/null || true; wait "$redis_pid" 2>/dev/null || true; fi
}
trap stop_all INT TERM EXIT

# In a session of its own: Ctrl+C reaches the nodes, not Redis.
setsid redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$run_dir/redis" --appendonly yes --save "" \
  --logfile "$run_dir/redis/redis.log" &
redis_pid=$!
until redis-cli -p "$redis_port" ping >/dev/null 2>&1; do sleep 0.1; done
link="redis = 127.0.0.1:$redis_port"

if [ "${SENTINEL:-0}" = 1 ]; then
  replica_port=$((redis_port + 1))
  mkdir -p "$run_dir/replica"
  setsid redis-server --port "$replica_port" --bind 127.0.0.1 --dir "$run_dir/replica" --appendonly yes --save "" \
    --replicaof 127.0.0.1 "$redis_port" --logfile "$run_dir/replica/redis.log" &
  helper_pids+=($!)
  sentinels=""
  for port in 26390 26391 26392; do
    conf="$run_dir/sentinel-$port.conf"
    printf 'port %s\nbind 127.0.0.1\ndir %s\nsentinel monitor mymaster 127.0.0.1 %s 2\n' "$port" "$run_dir" "$redis_port" >"$conf"
    printf 'sentinel down-after-milliseconds mymaster 2000\nsentinel failover-timeout mymaster 10000\n' >>"$conf"
    setsid redis-server "$conf" --sentinel --logfile "$run_dir/sentinel-$port.log" &
    helper_pids+=($!)
    sentinels="$sentinels${sentinels:+, }127.0.0.1:$port"
  done
  link="sentinels = $sentinels
master_name = mymaster"
  echo "Redis master pid $redis_pid on $redis_port, replica on $replica_port, sentinels on 26390-26392"
fi

node=1
for http_port in 8080 8090 8100; do
  dir="$run_dir/node$node"
  mkdir -p "$dir"
  cp -r "$site/." "$dir/"
  {
    printf '\n[network]\nhttp_port = %s\ntelnet_port = %s\n' "$http_port" $((http_port + 1))
    printf '[general]\nnodeid = node%s\nifconnect = 1\n' "$node"
    printf '[cluster]\n%s\n' "$link"
  } >>"$dir/tolvann2.ini"
  (cd "$dir" && exec "$binary" -debug > >(sed -u "s/^/[node$node] /") 2>&1) &
  node_pids+=($!)
  echo "node$node: http://localhost:$http_port/"
  node=$((node + 1))
done
wait
