# Shared compile options for every target of ours (never applied to third-party code).
add_library(velmoranth_warnings INTERFACE)
target_compile_options(velmoranth_warnings INTERFACE -Wall -Wextra -Wpedantic)
# Asio keeps coroutine frames of up to about 1 KiB in a per-thread cache and takes larger ones from the
# global operator new; g++ 12 sees the frame's own operator delete meet that allocation and warns of a
# mismatch that is none. (AddressSanitizer checks real new/delete mismatches.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmoranth_warnings INTERFACE -Wno-mismatched-new-delete)
endif()
# In a batch every source is an included file, and GCC takes a type of a file's anonymous namespace in a
# coroutine frame for one that a header gives internal linkage.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_UNITY_BUILD)
  target_compile_options(velmoranth_warnings INTERFACE -Wno-subobject-linkage)
endif()
if(VELMORANTH_WERROR)
  target_compile_options(velmoranth_warnings INTERFACE -Werror)
endif()
# Every program of ours runs threads. Giving -pthread to all (some targets get it from their libraries
# already) keeps the flags of all targets alike, which the shared precompiled headers need.
if(NOT WIN32)
  target_compile_options(velmoranth_warnings INTERFACE -pthread)
endif()
