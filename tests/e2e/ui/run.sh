#!/usr/bin/env bash
# Runs the real program end to end: a network namespace of its own holding only loopback and one veth pair
# whose both ends stay inside (10.231.0.1/24 on one end), so the program's listener, beacons and multicast
# DNS reach nothing outside; inside it the Node script, which brings its own X server. The namespace and
# whatever still runs in it are removed afterwards, also after a failure.
#   run.sh <program> <output folder> <front-end folder>
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 <program> <output folder> <front-end folder>" >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "run.sh: skipped: a network namespace of its own needs root"
  exit 77
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/own-namespace.sh"
own_namespace_up "vmui-$$" "vmui$$" || exit 1

ip netns exec "$namespace" node "$here/ui_end_to_end.mjs" "$@"
