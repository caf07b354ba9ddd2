# Warnings and sanitizers as one INTERFACE target that every project target links.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(KESTROVAN_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()
if(KESTROVAN_SANITIZE)
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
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

# kestrovan_library(NAME SOURCES... [DEPS ...]) declares one module's static library.
function(kestrovan_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC project_options ${ARG_DEPS})
endfunction()

# Debian's hardening flags for every optimised build: checked libc calls (which need the
# optimiser), a stack protector, and relocations resolved and made read-only at start-up.
option(KESTROVAN_HARDEN "Build with _FORTIFY_SOURCE, stack protector and full RELRO" ON)
if(KESTROVAN_HARDEN AND NOT KESTROVAN_SANITIZE AND NOT KESTROVAN_FUZZ)
  target_compile_options(project_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  target_link_options(project_options INTERFACE -Wl,-z,relro,-z,now)
endif()
