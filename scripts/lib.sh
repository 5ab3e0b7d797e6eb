# Shared by the scripts: the repository root, the build folder of a preset, and a configure-and-build step.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# CI (CI=true) builds with warnings as errors in folders of its own, build/ci/<preset>: switching the option
# in one folder would make the next build there, local or CI, compile everything again.
build_dir() {
  if [[ ${CI:-} == true ]]; then
    echo "$repo_root/build/ci/$1"
  else
    echo "$repo_root/build/$1"
  fi
}

build_preset() {
  local preset=$1
  shift
  local options=()
  if [[ ${CI:-} == true ]]; then
    options+=(-DVELMORANTH_WERROR=ON)
    # Same optimisation as the local build, without the debug information: nothing reads it in CI, and
    # writing it is a large share of the compile time.
    if [[ $preset == default ]]; then
      options+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
    fi
    # The Windows backends' test program runs once under Wine: -O3 only makes it slower to build.
    if [[ $preset == windows ]]; then
      options+=("-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG")
    fi
  fi
  cmake --preset "$preset" -S "$repo_root" -B "$(build_dir "$preset")" "${options[@]}" >/dev/null
  cmake --build "$(build_dir "$preset")" "$@"
}

# Runs a command as a named stage and prints how long it took, also when it fails (its status is kept).
timed_stage() {
  local name=$1 began status=0
  shift
  began=$(date +%s)
  "$@" || status=$?
  echo "stage $name: $(( $(date +%s) - began ))s$( ((status == 0)) || echo ", failed ($status)")"
  return "$status"
}

# Background builds: each runs in a session of its own, so that ending it ends every compiler it started.
# A script that starts one ends whatever still runs when it exits, also after a failure or an interrupt.
background_jobs=()
start_background() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 &
  background_pid=$!
  background_jobs+=("$background_pid")
}

end_background() {
  local pid
  for pid in "$@"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}

end_background_on_exit() {
  trap 'end_background "${background_jobs[@]}"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
