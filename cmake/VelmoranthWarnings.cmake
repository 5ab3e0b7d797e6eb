# Shared compile options for every target of ours (never applied to third-party code).
add_library(velmoranth_warnings INTERFACE)
target_compile_options(velmoranth_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VELMORANTH_WERROR)
  target_compile_options(velmoranth_warnings INTERFACE -Werror)
endif()
