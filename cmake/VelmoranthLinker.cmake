# The programs link with mold where it is installed, because the test programs' large static links come last
# in the build's chains, where nothing else runs beside them, and mold does them in far less time than GNU ld.
# Without mold the compiler's default linker is used.
option(VELMORANTH_MOLD "Link with mold when it is installed" ON)
if(VELMORANTH_MOLD AND NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold VELMORANTH_LINKER_MOLD)
  if(VELMORANTH_LINKER_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()
