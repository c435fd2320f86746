#!/usr/bin/env bash
# Checks the harness itself: the command runs in a namespace other than the machine's, sees the
# addresses and the simulator, and everything is gone afterwards, also when the command fails.
#   selftest.sh <path of qel-device-sim>
set -u
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$here/run-in-netns.sh" --sim "$sim" --sim-args "--devices 2" -- bash -c '
    [[ -n $QEL_NETNS_ORIGIN && $(stat -Lc %i /proc/self/ns/net) != "$QEL_NETNS_ORIGIN" ]] || { echo "not in a namespace"; exit 10; }
    ip -br addr show dev "$QEL_NETNS_HOST_IF" | grep -q "$QEL_NETNS_HOST_IP/16" || { echo "no host address"; exit 11; }
    ip -br link | grep -vq "^lo\|^$QEL_NETNS_HOST_IF" && { echo "foreign interfaces visible"; ip -br link; exit 12; }
    kill -0 "$QEL_SIM_PID" || { echo "no simulator"; exit 13; }
    grep -q "note started devices=2" "$QEL_SIM_LOG" || { echo "simulator log missing"; exit 14; }
    echo "$QEL_NETNS_HOST $QEL_NETNS_LAN $QEL_SIM_PID $QEL_NETNS_WORKDIR"
    exit 3' >"$out" 2>&1
rc=$?
if [[ $rc -eq 77 ]]; then
    cat "$out"
    exit 77
fi
if [[ $rc -ne 3 ]]; then
    echo "expected the command's exit status 3, got $rc"; cat "$out"; exit 1
fi
read -r host lan pid workdir < <(tail -n 1 "$out")
status=0
for ns in "$host" "$lan"; do
    if ip netns list | awk '{print $1}' | grep -qx "$ns"; then
        echo "namespace $ns left behind"; status=1
    fi
done
if kill -0 "$pid" 2>/dev/null; then
    echo "simulator $pid still running"; status=1
fi
if [[ -e $workdir ]]; then
    echo "work folder $workdir left behind"; status=1
fi
[[ $status -eq 0 ]] && echo "harness cleaned up after a failing command"
exit $status
