#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/clip_image.hpp"

namespace velmoranth_core::clipboard {

struct TextClip {
  std::string text;

  friend bool operator==(const TextClip&, const TextClip&) = default;
};

// A formatted copy: the plain text and whichever formatted forms were found.
struct RichClip {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;

  friend bool operator==(const RichClip&, const RichClip&) = default;
};

struct ImageClip {
  media::ClipImage image;

  friend bool operator==(const ImageClip&, const ImageClip&) = default;
};

// Files and folders as the system named them; on Windows these need not be valid Unicode, so they stay paths.
struct FilesClip {
  std::vector<std::filesystem::path> paths;

  friend bool operator==(const FilesClip&, const FilesClip&) = default;
};

// What a clipboard read yields and a clipboard write takes.
using CapturedClip = std::variant<TextClip, RichClip, ImageClip, FilesClip>;

}  // namespace velmoranth_core::clipboard
