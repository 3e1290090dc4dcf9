# The program's modules: the heavy codecs and the model runtime, each a shared object of the
# program's own loaded on first use (engine/core/Modules.h), so that a run that needs none of
# them maps none of their libraries. Included from engine/CMakeLists.txt, whose sources and
# libraries they use.

# Where they go, under the library folder (Debian's multiarch one where there is one), in the
# build tree as when installed: the programs find them from their own folder.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(TINTAVO_MODULE_SUBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/tintavo)
else()
  set(TINTAVO_MODULE_SUBDIR ${CMAKE_INSTALL_LIBDIR}/tintavo)
endif()
set(TINTAVO_MODULE_SUBDIR ${TINTAVO_MODULE_SUBDIR} PARENT_SCOPE)

# The engine's own code the modules call (core and the formats' common steps), built again as
# position-independent code with hidden symbols: each module holds its own copy, so that the
# program's stays built for the program.
set(TINTAVO_MODULE_BASE ${TINTAVO_ENGINE_CORE} ${TINTAVO_ENGINE_FORMATS})
list(REMOVE_ITEM TINTAVO_MODULE_BASE core/Modules.cpp formats/FormatModules.cpp)
add_library(tintavo_module_base STATIC ${TINTAVO_MODULE_BASE})
set_target_properties(tintavo_module_base PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
tintavo_public_folder(tintavo_module_base engine)
target_link_libraries(tintavo_module_base
  PUBLIC JPEG::JPEG Threads::Threads
  PRIVATE PkgConfig::LIBEXIF PNG::PNG ZLIB::ZLIB TIFF::TIFF PkgConfig::LIBWEBP PkgConfig::LCMS2
          PkgConfig::LIBDEFLATE PkgConfig::LIBRAW tintavo_warnings)

# tintavo_module(NAME SOURCES... LIBS ...): tintavo-NAME.so, exporting its entry table only.
function(tintavo_module name)
  cmake_parse_arguments(MODULE "" "" "SOURCES;LIBS" ${ARGN})
  set(target tintavo_module_${name})
  add_library(${target} MODULE ${MODULE_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME tintavo-${name} PREFIX "" SUFFIX .so
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${TINTAVO_MODULE_SUBDIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE TINTAVO_VERSION="${PROJECT_VERSION}")
  # Every symbol resolved when it is linked: a missing one would only show at the first use.
  # (The sanitizers' runtime is the program's, so their builds leave them to the load.)
  if(NOT TINTAVO_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  target_link_options(${target} PRIVATE -Wl,--as-needed)
  target_link_libraries(${target} PRIVATE ${MODULE_LIBS} tintavo_warnings)
  install(TARGETS ${target} LIBRARY DESTINATION ${TINTAVO_MODULE_SUBDIR})
  # The programs and tests find it in the build tree: it is built with them.
  add_dependencies(tintavo_engine ${target})
endfunction()

tintavo_module(heif
  SOURCES formats/HeifModule.cpp formats/HeifReader.cpp formats/AvifWriter.cpp
  LIBS tintavo_module_base PkgConfig::LIBHEIF)
tintavo_module(jxl
  SOURCES formats/JxlModule.cpp formats/JpegXlReader.cpp formats/JxlWriter.cpp
  LIBS tintavo_module_base PkgConfig::LIBJXL)
# The subject model's runtime: OpenCV's DNN module as Debian packages it (libopencv-dnn-dev), its
# core and dnn libraries only. Debian ships no CMake or pkg-config file with these two alone.
find_path(OPENCV_INCLUDE_DIR opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_DNN_LIBRARY opencv_dnn REQUIRED)
# Nettle's SHA-256 checks the installed subject model against the one the build fetched.
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
tintavo_module(opencv
  SOURCES mask/OpenCvNetwork.cpp mask/ModelDigest.cpp
  LIBS ${OPENCV_DNN_LIBRARY} ${OPENCV_CORE_LIBRARY} PkgConfig::NETTLE)
target_include_directories(tintavo_module_opencv PRIVATE ${PROJECT_BINARY_DIR}/include/engine)
# OpenCV's headers are not warning-free under C++20; only the model's runner sees them.
target_include_directories(tintavo_module_opencv SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
