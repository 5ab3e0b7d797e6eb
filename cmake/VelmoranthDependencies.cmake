# Every system library comes from a Debian package listed in scripts/install-deps.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(GTest REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(velmoranth_asio INTERFACE)
target_include_directories(velmoranth_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio takes its aligned allocation from malloc or from operator new according to a macro of the C++ library
# that exists only once a standard header has been included, so one choice for every file keeps a block
# allocated one way from being freed the other.
# Asio keeps the memory of finished operations and coroutine frames per thread for the next ones, and 16
# blocks per kind and thread (instead of its default two) let a transfer's tasks, which move between the
# pool's threads with frames and records of several sizes, find a block without going to the heap.
target_compile_definitions(velmoranth_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC
                                                     ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=16)
target_link_libraries(velmoranth_asio INTERFACE Threads::Threads)
