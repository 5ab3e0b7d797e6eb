#!/usr/bin/env bash
# Runs one measurement of the real program (idle.mjs, first-run.mjs, start.mjs, memory.mjs) in a network namespace of
# its own holding only loopback and one veth pair whose both ends stay inside (10.231.0.1/24 on one end), so
# the program's listener, beacons and multicast DNS reach nothing outside; inside it the Node script, which
# brings its own X server. The namespace and whatever still runs in it are removed afterwards, also after a failure.
# peer-latency.mjs, which runs two programs, gets two such namespaces joined by the veth pair instead
# (10.231.0.1/24 in the first, where the Node script runs, 10.231.0.2/24 in the second, whose name it is given).
#   run.sh idle <program> <front-end folder> [seconds per state]
#   run.sh first-run <program> <front-end folder>
#   run.sh start <program> <page host> <front-end folder> [rounds]
#   run.sh memory <program> <front-end folder>
#   run.sh peer-latency <program> <front-end folder> [pictures] [texts]
set -uo pipefail

if (($# < 3)) || [[ $1 != idle && $1 != first-run && $1 != start && $1 != memory && $1 != peer-latency ]]; then
  echo "usage: $0 idle|first-run|start|memory|peer-latency <arguments of that measurement's script>" >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "run.sh: a network namespace of its own needs root" >&2
  exit 1
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/own-namespace.sh"

measurement=$1
shift
if [[ $measurement == peer-latency ]]; then
  own_namespace_pair_up "vmprog-$$-a" "vmprog-$$-b" "vmpr$$" || exit 1
  ip netns exec "$namespace" node "$here/peer-latency.mjs" "$second_namespace" "$@"
else
  own_namespace_up "vmprog-$$" "vmpr$$" || exit 1
  ip netns exec "$namespace" node "$here/$measurement.mjs" "$@"
fi
