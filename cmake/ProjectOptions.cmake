# Warnings and sanitizers as one INTERFACE target that every project target links.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(KESTROVAN_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()
# The sanitizers' flags alone, also for GoogleTest when the libc++ build compiles it: with
# libc++ the containers' overflow annotations are inlined into every caller, and code left
# unchecked beside checked code makes them report what is not there.
add_library(kestrovan_sanitizers INTERFACE)
if(KESTROVAN_SANITIZE)
  target_compile_options(kestrovan_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kestrovan_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(project_options INTERFACE kestrovan_sanitizers)
# clang finds each sanitizer's runtime in its own version's folder, which Debian packages apart
# from the compiler: a missing one would fail only at the first link.
if(KESTROVAN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=address,undefined)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=address,undefined)
  check_cxx_source_compiles("int main() { return 0; }" KESTROVAN_HAVE_SANITIZER_RUNTIMES)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT KESTROVAN_HAVE_SANITIZER_RUNTIMES)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot link with -fsanitize=address,undefined: install its "
      "sanitizer runtimes (on Debian libclang-rt-N-dev for clang N)")
  endif()
endif()
# For fuzzing every module gets libFuzzer's coverage hooks and ASan + UBSan; only the fuzz
# targets link libFuzzer itself (-fsanitize=fuzzer in fuzz/CMakeLists.txt).
if(KESTROVAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTROVAN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  target_compile_options(project_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# kestrovan_library(NAME SOURCES... [DEPS ...] [PRIVATE_DEPS ...]) declares one module's static
# library. DEPS are the modules its headers use, PRIVATE_DEPS those only its sources use.
#
# The layering is enforced by the include paths: a module's headers are reachable only through
# its own include root, a directory in the build tree holding one link named after the module's
# folder. A target therefore sees "http/client.h" only if it links kestrovan_http (directly, or
# through a module whose headers use it), and an include across the layers fails to compile.
function(kestrovan_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(include_root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC project_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Debian's hardening flags for every optimised build: checked libc calls (which need the
# optimiser), a stack protector, and relocations resolved and made read-only at start-up.
option(KESTROVAN_HARDEN "Build with _FORTIFY_SOURCE, stack protector and full RELRO" ON)
if(KESTROVAN_HARDEN AND NOT KESTROVAN_SANITIZE AND NOT KESTROVAN_FUZZ)
  target_compile_options(project_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  # RELRO is an ELF feature: Apple's linker has no -z and binds lazily only on request.
  if(NOT APPLE)
    target_link_options(project_options INTERFACE -Wl,-z,relro,-z,now)
  endif()
endif()

# libc++ for every C++ target in the tree, GoogleTest included: code built for libstdc++ cannot
# be linked with it. Debian's libc++.so is a linker script that brings libc++abi and libunwind
# along, so -stdlib=libc++ is the whole link.
if(KESTROVAN_LIBCXX)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTROVAN_LIBCXX needs clang, not ${CMAKE_CXX_COMPILER_ID}: "
      "configure with -DCMAKE_CXX_COMPILER=clang++-16")
  endif()
  # Debian's libFuzzer is built for libstdc++ and does not link with libc++.
  if(KESTROVAN_FUZZ)
    message(FATAL_ERROR "KESTROVAN_LIBCXX cannot build the fuzz targets: Debian's libFuzzer is built for "
      "libstdc++; fuzz in a build of its own, or use KESTROVAN_SANITIZE for the sanitizers with libc++")
  endif()
  if(KESTROVAN_BENCH)
    message(FATAL_ERROR "KESTROVAN_LIBCXX cannot build the benchmarks: Debian's Google Benchmark is built "
      "for libstdc++; configure with -DKESTROVAN_BENCH=OFF")
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -stdlib=libc++)
  set(CMAKE_REQUIRED_LINK_OPTIONS -stdlib=libc++)
  check_cxx_source_compiles("#include <string>
int main() { return static_cast<int>(std::string(\"libc++\").size()); }" KESTROVAN_HAVE_LIBCXX)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT KESTROVAN_HAVE_LIBCXX)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot build and link with -stdlib=libc++: "
      "install its libc++ and libc++abi (on Debian libc++-N-dev and libc++abi-N-dev for clang N)")
  endif()
  add_compile_options(-stdlib=libc++)
  add_link_options(-stdlib=libc++)
endif()
