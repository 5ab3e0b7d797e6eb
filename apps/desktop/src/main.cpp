#include "assets/asset_table.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  namespace assets = velmoranth_desktop_lib::assets;
  velmoranth_desktop_lib::run(argc, argv, {assets::table_pages(assets::velmoranth_assets)});
}
