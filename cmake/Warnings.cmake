# Every target links tintavo_warnings PRIVATE, so the same strict set applies everywhere
# and third-party headers (included as SYSTEM) stay quiet.
add_library(tintavo_warnings INTERFACE)
target_compile_options(tintavo_warnings INTERFACE
  -Wall                  # the compiler's common set: unused values, uninitialised reads, ...
  -Wextra                # and the next set: unused parameters, signed/unsigned comparisons
  -Wpedantic             # only standard C++: the code builds with any conforming compiler
  -Wshadow               # a local hiding a member is a classic source of silent bugs
  -Wnon-virtual-dtor     # deleting through a base pointer must run the right destructor
  -Wcast-align           # a cast to a type of stricter alignment faults on some processors
  -Woverloaded-virtual   # an overload that hides a base's virtual is rarely meant
  -Wnull-dereference     # paths the optimiser sees dereferencing null
  -Wimplicit-fallthrough # a switch case falling into the next must say so
  $<$<BOOL:${TINTAVO_WARNINGS_AS_ERRORS}>:-Werror>)
# GCC 12 at -O3 (the release build) warns of overlapping copies and null dereferences inside
# libstdc++'s own std::string code, which are not there (false positives of GCC 12's optimiser,
# gone in GCC 13): in that build they stay warnings, never errors, so that it builds with warnings
# as errors too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tintavo_warnings INTERFACE
    $<$<CONFIG:Release>:-Wno-error=restrict -Wno-error=null-dereference>)
endif()
