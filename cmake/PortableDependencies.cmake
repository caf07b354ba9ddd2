# KESTROVAN_PORTABLE: c-ares, nghttp2 and libcurl compiled from the source archives listed in
# packaging/portable-sources.tsv (fetched by scripts/fetch-sources.sh, checked here against their
# SHA-256), with only what the tool uses, into static libraries under the build directory.
# OpenSSL, zlib and the C library come from Debian's static archives. This runs at configure
# time, before find_package(CURL) finds the result; a library is built again only when its
# archive or its options change. Nothing here reaches the network.

set(KESTROVAN_SOURCES_DIR "$ENV{KESTROVAN_SOURCES_DIR}" CACHE PATH
  "The source archives of the portable build (default ~/.cache/kestrovan-cli/sources)")
if(NOT KESTROVAN_SOURCES_DIR)
  set(KESTROVAN_SOURCES_DIR "$ENV{HOME}/.cache/kestrovan-cli/sources")
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(KESTROVAN_SOURCES_DIR "$ENV{XDG_CACHE_HOME}/kestrovan-cli/sources")
  endif()
endif()

set(portable_root ${PROJECT_BINARY_DIR}/portable-deps)
set(KESTROVAN_PORTABLE_PREFIX ${portable_root}/prefix)
set(KESTROVAN_PORTABLE_COMPONENTS ${PROJECT_SOURCE_DIR}/packaging/portable-sources.tsv)

# Each library's CMake options beyond the common ones below. libcurl: HTTP(S) only, over
# OpenSSL, with HTTP/2, gzip, proxies (HTTPS proxies too), Basic and Digest proxy credentials and
# the verbose trace the resend rules read; names resolved by c-ares, never by the C library,
# whose lookups would load NSS modules of another glibc into a static program. No trusted roots
# built in (the tool finds the system's), and OpenSSL's configuration file is not read: a
# machine's openssl.cnf could have it load a provider or engine module, that is a shared library.
set(portable_options_c-ares -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF)
set(portable_options_nghttp2 -DENABLE_LIB_ONLY=ON -DBUILD_STATIC_LIBS=ON -DENABLE_DOC=OFF -DBUILD_TESTING=OFF
  -DENABLE_FAILMALLOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF)
set(portable_options_curl
  -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF
  -DENABLE_CURL_MANUAL=OFF -DCURL_USE_PKGCONFIG=OFF -DPICKY_COMPILER=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_WEBSOCKETS=ON -DENABLE_UNIX_SOCKETS=OFF
  -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
  -DUSE_NGHTTP2=ON -DENABLE_ARES=ON -DENABLE_THREADED_RESOLVER=OFF
  -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  -DUSE_LIBRTMP=OFF -DCURL_DISABLE_LDAP=ON -DUSE_HTTPSRR=OFF -DUSE_ECH=OFF
  -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON -DCURL_DISABLE_HEADERS_API=ON
  -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DCURL_DISABLE_AWS=ON
  -DCURL_DISABLE_SRP=ON -DCURL_DISABLE_BEARER_AUTH=ON -DCURL_DISABLE_PROGRESS_METER=ON)

# Flags for all three: the project's hardening, and sections the final link can drop unused.
set(portable_c_flags "-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -ffunction-sections -fdata-sections")
set(portable_common_options
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  "-DCMAKE_C_FLAGS_RELEASE=${portable_c_flags} -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX=${KESTROVAN_PORTABLE_PREFIX} -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_PREFIX_PATH=${KESTROVAN_PORTABLE_PREFIX} -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
if(CMAKE_C_COMPILER_LAUNCHER)
  list(APPEND portable_common_options -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()

# Builds one library from its archive into the prefix, unless the stamp says it already was with
# the same archive and options.
function(kestrovan_portable_dependency name archive sha256)
  set(archive_path ${KESTROVAN_SOURCES_DIR}/${archive})
  if(NOT EXISTS ${archive_path})
    message(FATAL_ERROR "${archive_path} is missing: run scripts/fetch-sources.sh (or set KESTROVAN_SOURCES_DIR)")
  endif()
  set(recipe "${sha256} ${portable_common_options} ${portable_options_${name}}")
  set(stamp ${portable_root}/${name}.stamp)
  if(EXISTS ${stamp})
    file(READ ${stamp} built)
    if(built STREQUAL recipe)
      return()
    endif()
  endif()
  file(SHA256 ${archive_path} actual)
  if(NOT actual STREQUAL sha256)
    message(FATAL_ERROR "${archive_path} has SHA-256 ${actual}, not the ${sha256} that "
      "${KESTROVAN_PORTABLE_COMPONENTS} names: fetch it again with scripts/fetch-sources.sh")
  endif()
  message(STATUS "Portable build: compiling ${name} from ${archive} (once; log in ${portable_root}/${name}.log)")
  set(source ${portable_root}/source/${name})
  set(build ${portable_root}/build/${name})
  file(REMOVE_RECURSE ${source} ${build})
  file(ARCHIVE_EXTRACT INPUT ${archive_path} DESTINATION ${source})
  file(GLOB top ${source}/*)
  set(log ${portable_root}/${name}.log)
  foreach(step configure build install)
    if(step STREQUAL "configure")
      set(command ${CMAKE_COMMAND} -S ${top} -B ${build} ${portable_common_options} ${portable_options_${name}})
    elseif(step STREQUAL "build")
      set(command ${CMAKE_COMMAND} --build ${build})
    else()
      set(command ${CMAKE_COMMAND} --install ${build})
    endif()
    execute_process(COMMAND ${command} OUTPUT_FILE ${log}.${step} ERROR_FILE ${log}.${step} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Portable build: the ${step} step of ${name} failed; see ${log}.${step}")
    endif()
  endforeach()
  file(WRITE ${stamp} "${recipe}")
endfunction()

# A library built later links those built earlier: a changed c-ares rebuilds libcurl too.
file(STRINGS ${KESTROVAN_PORTABLE_COMPONENTS} component_lines REGEX "^[^#]")
set(rebuild_rest OFF)
foreach(line IN LISTS component_lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 5 archive)
  list(GET fields 6 sha256)
  if(rebuild_rest)
    file(REMOVE ${portable_root}/${name}.stamp)
  endif()
  set(before "")
  if(EXISTS ${portable_root}/${name}.stamp)
    file(READ ${portable_root}/${name}.stamp before)
  endif()
  kestrovan_portable_dependency(${name} ${archive} ${sha256})
  file(READ ${portable_root}/${name}.stamp after)
  if(NOT before STREQUAL after)
    set(rebuild_rest ON)
  endif()
endforeach()

# The Debian packages whose static archives the program links, with their versions, beside the
# libraries built here: what a release's SBOM lists.
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(linked_packages "")
foreach(package libssl-dev zlib1g-dev libc6-dev libstdc++-${gcc_major}-dev libgcc-${gcc_major}-dev)
  execute_process(COMMAND dpkg-query -W -f=${package}\t\${Version}\t\${source:Package}\n ${package}
    OUTPUT_VARIABLE line RESULT_VARIABLE missing ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "Portable build: the Debian package ${package} is not installed (scripts/install-deps.sh build)")
  endif()
  string(APPEND linked_packages "${line}")
endforeach()
file(WRITE ${portable_root}/linked-packages.tsv "${linked_packages}")

# What find_package(CURL) then finds: libcurl's own CMake package, whose dependencies OpenSSL and
# zlib are looked up as static archives.
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
list(PREPEND CMAKE_PREFIX_PATH ${KESTROVAN_PORTABLE_PREFIX})
