/*
 * Bounds the heap's retention before anything else runs, then enters `run` with the embedded
 * pages; `run` ends the process itself.
 */
#include "assets/asset_table.hpp"
#include "platform/heap_limits.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  velmoranth_core::platform::bound_heap_retention();
  namespace assets = velmoranth_desktop_lib::assets;
  velmoranth_desktop_lib::run(argc, argv, {assets::table_pages(assets::velmoranth_assets)});
}
