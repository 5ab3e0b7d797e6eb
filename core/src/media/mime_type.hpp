#pragma once

#include <string_view>

namespace velmoranth_core::media {

// The MIME type of a file by the extension of its name: the text after the last ".", ASCII letters
// lower-cased. A name without a dot, one whose only dot is its first character (".bashrc") and ".." have no
// extension; these and every extension the table does not know give "application/octet-stream".
std::string_view mime_type_for_name(std::string_view name);

// The extension an image of this MIME type is stored under, compared exactly: "jpg", "webp", "tiff", "gif",
// "bmp", else "png".
std::string_view image_extension_for_mime(std::string_view mime);

}  // namespace velmoranth_core::media
