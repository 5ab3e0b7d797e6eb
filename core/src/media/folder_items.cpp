/*
 * Sorts Windows items into kinds by their attribute bits and reparse tag, and supplies the
 * FolderReader that passes its calls on to list_folder and open_file_to_read.
 */
#include "media/folder_items.hpp"

namespace velmoranth_core::media {

namespace {

constexpr std::uint32_t attribute_directory = 0x10;
constexpr std::uint32_t attribute_device = 0x40;
constexpr std::uint32_t attribute_reparse_point = 0x400;
constexpr std::uint32_t reparse_tag_name_surrogate = 0x2000'0000;

class SystemFolderReader final : public FolderReader {
 public:
  util::Result<std::optional<std::vector<FolderItem>>> list(const std::filesystem::path& folder) override {
    return list_folder(folder);
  }
  util::Result<std::optional<InputFile>> open(const std::filesystem::path& file) override {
    return open_file_to_read(file);
  }
};

}  // namespace

ItemKind windows_item_kind(std::uint32_t attributes, std::uint32_t reparse_tag) {
  // Tested before the directory bit, which a junction carries too: attributes 0x410 with tag
  // 0xA0000003 give Link, while the same attributes with a tag lacking the surrogate bit give
  // Folder.
  if ((attributes & attribute_reparse_point) != 0 && (reparse_tag & reparse_tag_name_surrogate) != 0) {
    return ItemKind::Link;
  }
  if ((attributes & attribute_directory) != 0) return ItemKind::Folder;
  if ((attributes & attribute_device) != 0) return ItemKind::Other;
  return ItemKind::File;
}

FolderReader& system_folder_reader() {
  // Built on the first call and shared by all callers; it holds no state.
  static SystemFolderReader reader;
  return reader;
}

}  // namespace velmoranth_core::media
