# Shared step of the drivers that start `ostrel serve` in the background (source it).

# await_port DRIVER LOG PID: waits for the server writing LOG to say its port; sets port, or
# stops the driver with the log when the server ends or does not start in time.
await_port() {
    local driver=$1 log=$2 pid=$3
    port=""
    for _ in $(seq 1 600); do
        port=$(sed -n 's|^ostrel: serving http://127.0.0.1:\([0-9]*\)/wfs.*|\1|p' "$log")
        [ -n "$port" ] && return 0
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$driver: the server did not start:" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "$driver: the server did not start in time ($log)" >&2
    exit 1
}
