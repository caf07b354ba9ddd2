# KESTROVAN_PORTABLE: c-ares, nghttp2 and libcurl compiled from their Debian source packages as
# Debian builds them (packaging/portable-sources.tsv: upstream's sources with Debian's patches,
# unpacked by dpkg-source), with only what the tool uses, into static libraries under the build
# directory; OpenSSL's, zlib's and glibc's headers and static archives unpacked from the pinned
# Debian packages of packaging/portable-debs.tsv into a root of the build's own, which the
# libraries and the program are compiled against and linked with. Every file was fetched by
# scripts/fetch-sources.sh and is checked here against its SHA-256. Only gcc's own libraries
# (libstdc++, libgcc) come from the machine. This runs at configure time, before
# find_package(CURL) finds the result; a library is built again only when its files or its
# options change. Nothing here reaches the network.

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
# A cross build (cmake/aarch64-linux-gnu.cmake) builds the libraries with the same toolchain.
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND portable_common_options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()

# The files a list pins on its lines matching PATTERN: "FILE SHA256" items, in the list's order.
function(kestrovan_pinned_files list pattern column_path column_sha256 out)
  file(STRINGS ${list} lines REGEX "${pattern}")
  set(files "")
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields ${column_path} path)
    list(GET fields ${column_sha256} sha256)
    get_filename_component(file ${path} NAME)
    list(APPEND files "${file} ${sha256}")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Fails unless each "FILE SHA256" item is in the cache with that SHA-256.
function(kestrovan_check_pinned list)
  foreach(item IN LISTS ARGN)
    string(REPLACE " " ";" item "${item}")
    list(GET item 0 file)
    list(GET item 1 sha256)
    set(path ${KESTROVAN_SOURCES_DIR}/${file})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: run scripts/fetch-sources.sh (or set KESTROVAN_SOURCES_DIR)")
    endif()
    file(SHA256 ${path} actual)
    if(NOT actual STREQUAL sha256)
      message(FATAL_ERROR "${path} has SHA-256 ${actual}, not the ${sha256} that ${list} pins: "
        "fetch it again with scripts/fetch-sources.sh")
    endif()
  endforeach()
endfunction()

# The build's root: the packages portable-debs.tsv pins for linking (OpenSSL, zlib), and glibc's
# for the machine's Debian release, whose glibc its compiler's libstdc++ was built against. What
# the program carries of them is what a release's SBOM lists (linked-debs.tsv).
file(STRINGS /etc/os-release version_id REGEX "^VERSION_ID=")
string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "debian-\\1" portable_distro "${version_id}")
if(NOT portable_distro MATCHES "^debian-[0-9]+$")
  message(FATAL_ERROR "Portable build: /etc/os-release names no Debian release, which picks the glibc to link")
endif()
# The target's Debian architecture (a cross build's is not the machine's): a row of
# portable-debs.tsv is for the architecture its file name ends with (_amd64.deb, _arm64.deb;
# _all.deb for both).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KESTROVAN_DEBIAN_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(KESTROVAN_DEBIAN_ARCH arm64)
else()
  message(FATAL_ERROR "Portable build: no pinned packages for the processor ${CMAKE_SYSTEM_PROCESSOR} (x86_64 or aarch64)")
endif()
set(portable_deb_arch ${KESTROVAN_DEBIAN_ARCH})
set(KESTROVAN_PORTABLE_DEBS ${PROJECT_SOURCE_DIR}/packaging/portable-debs.tsv)
set(deb_row "^[^#\t][^\t]*\t[^\t]*\t[^\t]*\t")
set(deb_file "\t[^\t]*\t[^\t]*_(${portable_deb_arch}|all)\\.deb\t")
set(carried "${deb_row}([^\t]*\t[^\t]*\tlink|${portable_distro}\t[^\t]*\tlibc)${deb_file}")
set(in_root "${deb_row}([^\t]*\t[^\t]*\tlink|${portable_distro}\t[^\t]*\tlibc(-build)?)${deb_file}")
kestrovan_pinned_files(${KESTROVAN_PORTABLE_DEBS} "${in_root}" 7 8 debs)
if(NOT debs MATCHES "libc6-dev_")
  message(FATAL_ERROR "Portable build: ${KESTROVAN_PORTABLE_DEBS} pins no glibc for ${portable_distro} on ${portable_deb_arch}")
endif()
file(STRINGS ${KESTROVAN_PORTABLE_DEBS} carried_lines REGEX "${carried}")
list(JOIN carried_lines "\n" carried_lines)
file(WRITE ${portable_root}/linked-debs.tsv "${carried_lines}\n")
set(KESTROVAN_PORTABLE_ROOT ${portable_root}/debs)
set(debs_stamp ${portable_root}/debs.stamp)
set(debs_built "")
if(EXISTS ${debs_stamp})
  file(READ ${debs_stamp} debs_built)
endif()
if(NOT debs_built STREQUAL "${debs}")
  kestrovan_check_pinned(${KESTROVAN_PORTABLE_DEBS} ${debs})
  set(unpacked ${KESTROVAN_PORTABLE_ROOT})
  file(REMOVE_RECURSE ${unpacked} ${KESTROVAN_PORTABLE_PREFIX})
  file(MAKE_DIRECTORY ${unpacked})
  foreach(item IN LISTS debs)
    string(REGEX REPLACE " .*" "" file "${item}")
    execute_process(COMMAND dpkg-deb -x ${KESTROVAN_SOURCES_DIR}/${file} ${unpacked} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Portable build: dpkg-deb could not unpack ${file}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${KESTROVAN_PORTABLE_PREFIX}/include ${KESTROVAN_PORTABLE_PREFIX}/lib)
  # OpenSSL and zlib also where libcurl's build and the program find them, named exactly below.
  # Debian keeps part of OpenSSL's headers under the architecture's folder; they join the others.
  set(arch_dir ${CMAKE_LIBRARY_ARCHITECTURE})
  file(COPY ${unpacked}/usr/include/openssl ${unpacked}/usr/include/zlib.h ${unpacked}/usr/include/zconf.h
    ${unpacked}/usr/include/${arch_dir}/openssl DESTINATION ${KESTROVAN_PORTABLE_PREFIX}/include)
  file(COPY ${unpacked}/usr/lib/${arch_dir}/libssl.a ${unpacked}/usr/lib/${arch_dir}/libcrypto.a
    ${unpacked}/usr/lib/${arch_dir}/libz.a DESTINATION ${KESTROVAN_PORTABLE_PREFIX}/lib)
  # Debian 13's packages keep the C library under usr/ alone (a merged /usr), while its link
  # scripts still name /lib and /lib64: the root links them as such a system does.
  foreach(folder lib lib64)
    if(EXISTS ${unpacked}/usr/${folder} AND NOT EXISTS ${unpacked}/${folder})
      file(CREATE_LINK usr/${folder} ${unpacked}/${folder} SYMBOLIC)
    endif()
  endforeach()
  # gcc's C++ headers and the header-only nlohmann-json are the machine's: the root shows them
  # where the compiler looks under it.
  # A cross-compiler keeps its C++ headers in a folder of its own, which it names itself.
  set(machine_headers nlohmann)
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND machine_headers c++ ${arch_dir}/c++)
  endif()
  foreach(headers IN LISTS machine_headers)
    file(CREATE_LINK /usr/include/${headers} ${unpacked}/usr/include/${headers} SYMBOLIC)
  endforeach()
  # Everything built on the old archives is built again.
  file(GLOB old_stamps ${portable_root}/*.stamp)
  if(old_stamps)
    file(REMOVE ${old_stamps})
  endif()
  file(WRITE ${debs_stamp} "${debs}")
endif()
# Compiling against the root and linking with it: gcc looks in the machine's library folder
# before the root's, so the root's comes first (-B for crt1.o and the like, -L for archives).
set(root_libs ${KESTROVAN_PORTABLE_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(KESTROVAN_PORTABLE_COMPILE_OPTIONS --sysroot=${KESTROVAN_PORTABLE_ROOT})
set(KESTROVAN_PORTABLE_LINK_OPTIONS --sysroot=${KESTROVAN_PORTABLE_ROOT} -B${root_libs}/ -L${root_libs})
list(APPEND portable_common_options -DCMAKE_SYSROOT=${KESTROVAN_PORTABLE_ROOT}
  "-DCMAKE_EXE_LINKER_FLAGS=-B${root_libs}/ -L${root_libs}")
# A Debian cross-compiler looks in its own C library's headers (/usr/aarch64-linux-gnu/include)
# before the root's, and not in the root's architecture folder: its search is given whole
# instead, gcc's own headers and then the root's.
if(CMAKE_CROSSCOMPILING)
  string(REGEX MATCH "^[0-9]+" cross_gcc_major "${CMAKE_C_COMPILER_VERSION}")
  set(triplet ${CMAKE_LIBRARY_ARCHITECTURE})
  set(cross_cxx_headers /usr/${triplet}/include/c++/${cross_gcc_major})
  set(c_search -nostdinc -isystem/usr/lib/gcc-cross/${triplet}/${cross_gcc_major}/include
    -isystem${KESTROVAN_PORTABLE_ROOT}/usr/include/${triplet} -isystem${KESTROVAN_PORTABLE_ROOT}/usr/include)
  set(KESTROVAN_PORTABLE_COMPILE_OPTIONS --sysroot=${KESTROVAN_PORTABLE_ROOT}
    $<$<COMPILE_LANGUAGE:CXX>:-isystem${cross_cxx_headers}> $<$<COMPILE_LANGUAGE:CXX>:-isystem${cross_cxx_headers}/${triplet}>
    $<$<COMPILE_LANGUAGE:CXX>:-isystem${cross_cxx_headers}/backward> ${c_search})
  # Given with the project's own C flags (the release's file prefix maps among them), which the
  # libraries would otherwise take from CFLAGS.
  list(JOIN c_search " " c_search)
  list(APPEND portable_common_options "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS} ${c_search}")
endif()
set(portable_linked
  -DOPENSSL_INCLUDE_DIR=${KESTROVAN_PORTABLE_PREFIX}/include
  -DOPENSSL_SSL_LIBRARY=${KESTROVAN_PORTABLE_PREFIX}/lib/libssl.a
  -DOPENSSL_CRYPTO_LIBRARY=${KESTROVAN_PORTABLE_PREFIX}/lib/libcrypto.a
  -DZLIB_INCLUDE_DIR=${KESTROVAN_PORTABLE_PREFIX}/include
  -DZLIB_LIBRARY=${KESTROVAN_PORTABLE_PREFIX}/lib/libz.a)
list(APPEND portable_options_curl ${portable_linked})

# Builds one library from its Debian source package into the prefix, unless the stamp says it
# already was with the same files and options. dpkg-source runs with --no-check: every file of
# the package was just checked against the SHA-256 pinned for it (taken from Debian's signed
# package lists, or the .dsc's signature checked once by hand), which proves what the signature
# would, without the Debian keyring on the machine or keys that expire.
function(kestrovan_portable_dependency name)
  kestrovan_pinned_files(${KESTROVAN_PORTABLE_COMPONENTS} "^${name}\t" 5 6 files)
  list(GET files 0 dsc)
  string(REGEX REPLACE " .*" "" dsc "${dsc}")
  if(NOT dsc MATCHES "\\.dsc$")
    message(FATAL_ERROR "${KESTROVAN_PORTABLE_COMPONENTS}: the first file of ${name} is ${dsc}, not its .dsc")
  endif()
  # CFLAGS too: the release's file prefix maps reach the libraries only through it.
  set(recipe "${files} ${portable_common_options} ${portable_options_${name}} CFLAGS=$ENV{CFLAGS}")
  set(stamp ${portable_root}/${name}.stamp)
  if(EXISTS ${stamp})
    file(READ ${stamp} built)
    if(built STREQUAL recipe)
      return()
    endif()
  endif()
  kestrovan_check_pinned(${KESTROVAN_PORTABLE_COMPONENTS} ${files})
  message(STATUS "Portable build: compiling ${name} from ${dsc} (once; log in ${portable_root}/${name}.log)")
  set(source ${portable_root}/source/${name})
  set(build ${portable_root}/build/${name})
  set(log ${portable_root}/${name}.log)
  file(REMOVE_RECURSE ${source} ${build})
  file(MAKE_DIRECTORY ${portable_root}/source)
  execute_process(COMMAND dpkg-source --no-check --no-copy -x ${KESTROVAN_SOURCES_DIR}/${dsc} ${source}
    WORKING_DIRECTORY ${portable_root}/source OUTPUT_FILE ${log}.unpack ERROR_FILE ${log}.unpack RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Portable build: dpkg-source could not unpack ${dsc}; see ${log}.unpack")
  endif()
  foreach(step configure build install)
    if(step STREQUAL "configure")
      set(command ${CMAKE_COMMAND} -S ${source} -B ${build} ${portable_common_options} ${portable_options_${name}})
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
set(names "")
foreach(line IN LISTS component_lines)
  string(REGEX REPLACE "\t.*" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
set(rebuild_rest OFF)
foreach(name IN LISTS names)
  if(rebuild_rest)
    file(REMOVE ${portable_root}/${name}.stamp)
  endif()
  set(before "")
  if(EXISTS ${portable_root}/${name}.stamp)
    file(READ ${portable_root}/${name}.stamp before)
  endif()
  kestrovan_portable_dependency(${name})
  file(READ ${portable_root}/${name}.stamp after)
  if(NOT before STREQUAL after)
    set(rebuild_rest ON)
  endif()
endforeach()

# The Debian packages of the machine whose static archives the program links (gcc's C++ and
# runtime libraries), with their versions: what a release's SBOM lists beside the pinned ones.
# A cross build's are Debian's cross packages (libstdc++-12-dev-arm64-cross and the like).
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(cross_suffix "")
if(CMAKE_CROSSCOMPILING)
  set(cross_suffix -${KESTROVAN_DEBIAN_ARCH}-cross)
endif()
set(linked_packages "")
foreach(package libstdc++-${gcc_major}-dev${cross_suffix} libgcc-${gcc_major}-dev${cross_suffix})
  execute_process(COMMAND dpkg-query -W -f=${package}\t\${Version}\t\${source:Package}\n ${package}
    OUTPUT_VARIABLE line RESULT_VARIABLE missing ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "Portable build: the Debian package ${package} is not installed (scripts/install-deps.sh build)")
  endif()
  string(APPEND linked_packages "${line}")
endforeach()
file(WRITE ${portable_root}/linked-packages.tsv "${linked_packages}")

# What find_package(CURL) then finds: libcurl's own CMake package, whose dependencies OpenSSL and
# zlib are the pinned static archives, named exactly.
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
foreach(option IN LISTS portable_linked)
  string(REGEX MATCH "^-D([^=]*)=(.*)$" _ "${option}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} CACHE FILEPATH "From packaging/portable-debs.tsv" FORCE)
endforeach()
list(PREPEND CMAKE_PREFIX_PATH ${KESTROVAN_PORTABLE_PREFIX})
