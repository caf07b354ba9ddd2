# Removes the files `cmake --install` listed in MANIFEST, then the folders that install made
# and left empty. A listed file that an installed Debian package owns stops it before anything
# is removed: such a list was written by a package build, not by an install of this build.
#
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake

cmake_policy(VERSION 3.25)

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" installed)

find_program(dpkg_query dpkg-query)
if(dpkg_query)
  foreach(path IN LISTS installed)
    execute_process(COMMAND "${dpkg_query}" -S "${path}" RESULT_VARIABLE not_owned OUTPUT_QUIET ERROR_QUIET)
    if(not_owned EQUAL 0)
      message(FATAL_ERROR "not uninstalling: ${path} belongs to an installed package; remove that with apt-get remove")
    endif()
  endforeach()
endif()

# The prefix's own folders stay, even when empty: other software installs there too.
set(kept_names bin sbin lib share man doc etc include local usr)
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  while(IS_DIRECTORY "${folder}")
    get_filename_component(name "${folder}" NAME)
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(name IN_LIST kept_names OR left)
      break()
    endif()
    message(STATUS "Removing empty ${folder}")
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
