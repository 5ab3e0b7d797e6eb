# Shared compile options for every target of ours (never applied to third-party code).
add_library(velmoranth_warnings INTERFACE)
target_compile_options(velmoranth_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VELMORANTH_WERROR)
  target_compile_options(velmoranth_warnings INTERFACE -Werror)
endif()
# Every program of ours runs threads. Giving -pthread to all (some targets get it from their libraries
# already) keeps the flags of all targets alike, which the shared precompiled headers need.
if(NOT WIN32)
  target_compile_options(velmoranth_warnings INTERFACE -pthread)
endif()
