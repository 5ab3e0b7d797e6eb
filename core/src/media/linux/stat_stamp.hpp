#pragma once

#include <sys/stat.h>

#include "media/folder_items.hpp"

namespace velmoranth_core::media {

// Size and last-write time from stat; a time before 1970 reads 0, one past the range the largest value.
FileStamp file_stamp_of(const struct stat& info);

}  // namespace velmoranth_core::media
