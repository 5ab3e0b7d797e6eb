# Precompiled headers for what nearly every file of a kind parses: GoogleTest in the test programs, Asio in the
# modules that run coroutines, both in their tests. Each set is compiled once per build folder by a host
# target and reused by every target of that kind, which must therefore share its compile flags (GCC refuses a
# precompiled header built with other flags, and -Winvalid-pch makes that visible). The project's own headers
# stay out, so that no file compiles only because the precompiled header happened to include something.

# A compiler cache does not cache a file compiled against a precompiled header, and a cache hit is faster
# still, so the default is off where a compiler launcher is set.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  option(VELMORANTH_PCH "Precompile the GoogleTest and Asio headers" OFF)
else()
  option(VELMORANTH_PCH "Precompile the GoogleTest and Asio headers" ON)
endif()

set(velmoranth_pch_headers_tests <gmock/gmock.h> <gtest/gtest.h>)
set(velmoranth_pch_headers_asio
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/experimental/awaitable_operators.hpp> <asio/io_context.hpp>
  <asio/ip/tcp.hpp> <asio/post.hpp> <asio/steady_timer.hpp> <asio/strand.hpp> <asio/thread_pool.hpp>
  <asio/use_awaitable.hpp>)
set(velmoranth_pch_headers_asio_tests ${velmoranth_pch_headers_tests} ${velmoranth_pch_headers_asio})

if(VELMORANTH_PCH)
  set(host_source ${CMAKE_BINARY_DIR}/precompiled_header_host.cpp)
  file(CONFIGURE OUTPUT ${host_source} CONTENT "")
  foreach(kind tests asio asio_tests)
    add_library(velmoranth_pch_${kind} OBJECT ${host_source})
    target_link_libraries(velmoranth_pch_${kind} PRIVATE fmt::fmt velmoranth_warnings)
    target_precompile_headers(velmoranth_pch_${kind} PRIVATE ${velmoranth_pch_headers_${kind}})
  endforeach()
  target_link_libraries(velmoranth_pch_tests PRIVATE GTest::gmock)
  target_link_libraries(velmoranth_pch_asio PRIVATE velmoranth_asio)
  target_link_libraries(velmoranth_pch_asio_tests PRIVATE GTest::gmock velmoranth_asio)
endif()

# Gives `target` the precompiled headers of `kind` (tests, asio or asio_tests). GCC 12 does not keep the
# diagnostic pragmas of a header in its precompiled form, so the warnings that the C++ library silences in its
# own code come back from every inlined std::string; they are silenced here for the same code.
function(velmoranth_reuse_precompiled_headers target kind)
  if(VELMORANTH_PCH)
    target_precompile_headers(${target} REUSE_FROM velmoranth_pch_${kind})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
endfunction()
