#!/usr/bin/env bash
# Runs one command inside a private test network: two network namespaces, "host" and "lan", joined
# by a veth pair with private addresses, the device simulator serving in "lan" and the command in
# "host" (which has no default route: only its LANs are reachable). With --second-lan a third
# namespace "lan2" is a second LAN on a second host interface, with a simulator of its own. Nothing the command or the simulator sends can reach a real interface: the namespaces
# see only their own loopback and the veth pairs made here. Everything is removed afterwards, also
# when the command fails or the run is interrupted.
#
#   run-in-netns.sh [--sim PATH] [--sim-args "ARGS"] [--no-sim] [--shared-address]
#                   [--second-host-if | --second-lan [--lan2-sim-args "ARGS"] [--lan2-shared-address]]
#                   -- COMMAND [ARGS...]
#
#   --sim PATH         the qel-device-sim executable (default: $QEL_DEVICE_SIM)
#   --sim-args "ARGS"  further simulator options (word-split), e.g. "--devices 20 --delay 5"
#   --no-sim           start no simulator
#   --shared-address   all simulated devices answer from the lan address (default: each device
#                      has an address of its own, 10.201.1.1 upward)
#   --second-host-if   a second veth pair and subnet (10.202.0.0/16) between host and lan
#   --second-lan       a second LAN: namespace "lan2" on a second host interface (10.202.0.0/16),
#                      with a second simulator (devices from 10.202.1.1 upward, or all answering
#                      from the lan2 address with --lan2-shared-address)
#   --lan2-sim-args "ARGS"  options of the second simulator (e.g. "--devices 3 --first-number 101")
#
# The command sees (besides its normal environment):
#   QEL_NETNS=1, QEL_NETNS_ORIGIN (inode of the starting namespace), QEL_NETNS_HOST /
#   QEL_NETNS_LAN (namespace names), QEL_NETNS_HOST_IF / QEL_NETNS_LAN_IF, QEL_NETNS_HOST_IP (10.201.0.1), QEL_NETNS_LAN_IP (10.201.0.2),
#   QEL_NETNS_PREFIX (16), QEL_NETNS_BROADCAST (10.201.255.255); with --second-host-if also
#   QEL_NETNS_HOST_IF2, QEL_NETNS_HOST_IP2 (10.202.0.1), QEL_NETNS_LAN_IP2 (10.202.0.2),
#   QEL_NETNS_BROADCAST2 (10.202.255.255); with --second-lan the same and QEL_NETNS_LAN2 (namespace
#   name), QEL_SIM_LOG2, QEL_SIM_PID2, QEL_SIM_DEVICE_BASE2; QEL_SIM_LOG (the simulator's log), QEL_SIM_PORT,
#   QEL_SIM_DEVICE_BASE (first device address, empty with --shared-address), QEL_SIM_PID,
#   QEL_NETNS_WORKDIR (a temporary folder removed afterwards).
#
# Exit status: the command's; 77 (reported as skipped by CTest through SKIP_RETURN_CODE) with a
# one-line reason when the machine cannot make namespaces (not root, no `ip`); set
# QEL_NETNS_REQUIRED=1 (CI) to turn that into a failure. QEL_NETNS_KEEP=1 keeps the work folder.
set -u

SKIP=77
sim=${QEL_DEVICE_SIM:-}
sim_args=()
use_sim=1
shared=0
second=0
second_lan=0
sim2_args=()
shared2=0

usage() {
    sed -n '10,24p' "$0" >&2
    exit 2
}

skip() {
    if [[ ${QEL_NETNS_REQUIRED:-0} == 1 ]]; then
        echo "run-in-netns: FAILED (QEL_NETNS_REQUIRED is set): $*" >&2
        exit 1
    fi
    echo "SKIPPED: $*"
    exit $SKIP
}

while [[ $# -gt 0 ]]; do
    case $1 in
    --sim) [[ $# -ge 2 ]] || usage; sim=$2; shift 2 ;;
    --sim-args) [[ $# -ge 2 ]] || usage; read -r -a extra <<<"$2"; sim_args+=("${extra[@]}"); shift 2 ;;
    --no-sim) use_sim=0; shift ;;
    --shared-address) shared=1; shift ;;
    --second-host-if) second=1; shift ;;
    --second-lan) second_lan=1; shift ;;
    --lan2-sim-args) [[ $# -ge 2 ]] || usage; read -r -a extra <<<"$2"; sim2_args+=("${extra[@]}"); shift 2 ;;
    --lan2-shared-address) shared2=1; shift ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[[ $# -gt 0 ]] || usage
[[ $second == 1 && $second_lan == 1 ]] && usage

[[ $(id -u) -eq 0 ]] || skip "network-namespace tests need root (CI runs them as root)"
command -v ip >/dev/null 2>&1 || skip "the 'ip' command (iproute2) is missing"
if [[ $use_sim == 1 && ! -x $sim ]]; then
    echo "run-in-netns: simulator not found: '$sim' (give --sim PATH)" >&2
    exit 2
fi

# Namespaces of harness runs that were killed outright (no trap ran) carry the dead run's pid.
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^qel-[hlm]-[0-9]+-[0-9a-f]+$'); do
    pid=${ns#qel-?-}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || ip netns del "$ns" 2>/dev/null
done

host_ns= lan_ns= lan2_ns= workdir= sim_pid= sim2_pid= cmd_pid=
created=()

cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    # Interrupted while the command runs: it goes first, so that nothing is left in the namespace.
    if [[ -n $cmd_pid ]] && kill -0 "$cmd_pid" 2>/dev/null; then
        kill -TERM "$cmd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$cmd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    for pid in $sim_pid $sim2_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    # Only the namespaces made by this run; deleting them removes their veth ends and addresses.
    for ns in "${created[@]}"; do ip netns del "$ns" 2>/dev/null; done
    if [[ -n $workdir && -d $workdir ]]; then
        for log in sim.log sim2.log; do
            if [[ $rc -ne 0 && $rc -ne $SKIP && -s $workdir/$log ]]; then
                echo "---- last lines of the simulator log $log ----" >&2
                tail -n 30 "$workdir/$log" >&2
            fi
        done
        if [[ ${QEL_NETNS_KEEP:-0} == 1 ]]; then
            echo "run-in-netns: kept $workdir" >&2
        else
            rm -rf "$workdir"
        fi
    fi
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Unique names per run, so that parallel tests never meet; a name that exists already is never used.
for _ in 1 2 3 4 5; do
    id=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
    host_ns=qel-h-$$-$id
    lan_ns=qel-l-$$-$id
    if ip netns add "$host_ns" 2>/dev/null; then
        created+=("$host_ns")
        if ip netns add "$lan_ns" 2>/dev/null; then
            created+=("$lan_ns")
            [[ $second_lan == 0 ]] && break
            lan2_ns=qel-m-$$-$id
            if ip netns add "$lan2_ns" 2>/dev/null; then
                created+=("$lan2_ns")
                break
            fi
        fi
    fi
done
if [[ ${#created[@]} -ne $((2 + second_lan)) ]]; then
    skip "cannot create network namespaces here ($(ip netns add qel-probe-$$ 2>&1 | head -n1; ip netns del qel-probe-$$ 2>/dev/null))"
fi

host_if=qh0$id lan_if=ql0$id
host_if2=qh1$id lan_if2=ql1$id
fail() {
    echo "run-in-netns: $*" >&2
    exit 1
}
# Both ends are created directly inside the new namespaces: the machine's own namespace never
# sees them.
ip link add "$host_if" netns "$host_ns" type veth peer name "$lan_if" netns "$lan_ns" || fail "cannot create veth pair"
ip -n "$host_ns" link set lo up && ip -n "$lan_ns" link set lo up || fail "cannot set up loopback"
ip -n "$host_ns" addr add 10.201.0.1/16 dev "$host_if" || fail "cannot address $host_if"
ip -n "$lan_ns" addr add 10.201.0.2/16 dev "$lan_if" || fail "cannot address $lan_if"
ip -n "$host_ns" link set "$host_if" up && ip -n "$lan_ns" link set "$lan_if" up || fail "cannot set up veth"
if [[ $second == 1 ]]; then
    ip link add "$host_if2" netns "$host_ns" type veth peer name "$lan_if2" netns "$lan_ns" ||
        fail "cannot create second veth pair"
    ip -n "$host_ns" addr add 10.202.0.1/16 dev "$host_if2" || fail "cannot address $host_if2"
    ip -n "$lan_ns" addr add 10.202.0.2/16 dev "$lan_if2" || fail "cannot address $lan_if2"
    ip -n "$host_ns" link set "$host_if2" up && ip -n "$lan_ns" link set "$lan_if2" up || fail "cannot set up veth"
fi
if [[ $second_lan == 1 ]]; then
    ip link add "$host_if2" netns "$host_ns" type veth peer name "$lan_if2" netns "$lan2_ns" ||
        fail "cannot create the second LAN's veth pair"
    ip -n "$lan2_ns" link set lo up || fail "cannot set up loopback"
    ip -n "$host_ns" addr add 10.202.0.1/16 dev "$host_if2" || fail "cannot address $host_if2"
    ip -n "$lan2_ns" addr add 10.202.0.2/16 dev "$lan_if2" || fail "cannot address $lan_if2"
    ip -n "$host_ns" link set "$host_if2" up && ip -n "$lan2_ns" link set "$lan_if2" up || fail "cannot set up veth"
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/qel-netns.XXXXXX") || fail "cannot make a work folder"
sim_log=$workdir/sim.log
: >"$sim_log"

sim_port=111
for ((i = 0; i < ${#sim_args[@]}; i++)); do
    [[ ${sim_args[i]} == --port && $((i + 1)) -lt ${#sim_args[@]} ]] && sim_port=${sim_args[i + 1]}
done
# start_sim NAMESPACE INTERFACE BASE LOG READY ARGS...: sets sim_started to its pid.
start_sim() {
    local ns=$1 interface=$2 base=$3 log=$4 ready=$5
    shift 5
    local own=()
    [[ -n $base ]] && own=(--base-ip "$base" --add-addresses "$interface" --prefix 16)
    : >"$log"
    ip netns exec "$ns" "$sim" --quiet --exit-with-parent --log "$log" --ready-file "$ready" \
        "${own[@]}" "$@" 2>>"$workdir/sim.err" &
    sim_started=$!
    for _ in $(seq 600); do
        [[ -e $ready ]] && break
        kill -0 "$sim_started" 2>/dev/null || break
        sleep 0.05
    done
    if [[ ! -e $ready ]]; then
        cat "$workdir/sim.err" >&2
        fail "the simulator in $ns did not start"
    fi
}

device_base= device_base2= sim_log2=
if [[ $use_sim == 1 ]]; then
    [[ $shared == 0 ]] && device_base=10.201.1.1
    start_sim "$lan_ns" "$lan_if" "$device_base" "$sim_log" "$workdir/sim.ready" "${sim_args[@]}"
    sim_pid=$sim_started
    if [[ $second_lan == 1 ]]; then
        [[ $shared2 == 0 ]] && device_base2=10.202.1.1
        sim_log2=$workdir/sim2.log
        start_sim "$lan2_ns" "$lan_if2" "$device_base2" "$sim_log2" "$workdir/sim2.ready" "${sim2_args[@]}"
        sim2_pid=$sim_started
    fi
fi

# The namespace this script started in: the command checks that it runs in another one.
origin=$(stat -Lc %i /proc/self/ns/net)
env_vars=(QEL_NETNS=1 QEL_NETNS_ORIGIN="$origin" QEL_NETNS_HOST="$host_ns" QEL_NETNS_LAN="$lan_ns"
    QEL_NETNS_HOST_IF="$host_if" QEL_NETNS_LAN_IF="$lan_if"
    QEL_NETNS_HOST_IP=10.201.0.1 QEL_NETNS_LAN_IP=10.201.0.2 QEL_NETNS_PREFIX=16
    QEL_NETNS_BROADCAST=10.201.255.255
    QEL_SIM_LOG="$sim_log" QEL_SIM_PORT="$sim_port" QEL_SIM_DEVICE_BASE="$device_base"
    QEL_SIM_PID="$sim_pid" QEL_NETNS_WORKDIR="$workdir")
if [[ $second == 1 || $second_lan == 1 ]]; then
    env_vars+=(QEL_NETNS_HOST_IF2="$host_if2" QEL_NETNS_LAN_IF2="$lan_if2" QEL_NETNS_HOST_IP2=10.202.0.1
        QEL_NETNS_LAN_IP2=10.202.0.2 QEL_NETNS_BROADCAST2=10.202.255.255)
fi
if [[ $second_lan == 1 ]]; then
    env_vars+=(QEL_NETNS_LAN2="$lan2_ns" QEL_SIM_LOG2="$sim_log2" QEL_SIM_PID2="$sim2_pid"
        QEL_SIM_DEVICE_BASE2="$device_base2")
fi

# In the background and waited for, so that a signal to this script is handled at once.
ip netns exec "$host_ns" env "${env_vars[@]}" "$@" &
cmd_pid=$!
wait "$cmd_pid"
rc=$?
cmd_pid=
exit $rc
