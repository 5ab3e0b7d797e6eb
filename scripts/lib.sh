# Shared by the scripts: the repository root and a configure-and-build step for a preset.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$repo_root" >/dev/null
  cmake --build "$repo_root/build/$preset" "$@"
}
