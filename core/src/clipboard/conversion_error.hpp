#pragma once

#include "util/error.hpp"

namespace velmoranth_core::clipboard {

// The error of a clipboard write whose content cannot be put into a clipboard format: an image the PNG
// encoder or the bitmap cannot hold, a file list none of whose paths could be resolved. The wording (typo
// included) is what callers and users of earlier versions already see.
inline util::Error conversion_error() {
  return util::Error(
      util::ErrorKind::InvalidInput,
      "The image or the text that was about the be transferred to/from the clipboard could not be "
      "converted to the appropriate format.");
}

}  // namespace velmoranth_core::clipboard
