# Install steps that need the prefix as `cmake --install` has it, run from cmake_install.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/MorvaneInstallDirs.cmake")

# Set by the caller: MORVANE_INSTALL_PKGDIR, MORVANE_INSTALL_SBINDIR, MORVANE_INSTALL_SYSCONFDIR,
# as given at configure time (relative to the prefix unless absolute).

# The paths of the installed program, for the boot files and the INI link.
macro(morvane_installed_paths)
  morvane_full_dir(MORVANE_PKGDIR_FULL "${CMAKE_INSTALL_PREFIX}" "${MORVANE_INSTALL_PKGDIR}")
  morvane_full_dir(MORVANE_SBINDIR_FULL "${CMAKE_INSTALL_PREFIX}" "${MORVANE_INSTALL_SBINDIR}")
  morvane_full_sysconfdir(MORVANE_SYSCONFDIR_FULL "${CMAKE_INSTALL_PREFIX}"
                          "${MORVANE_INSTALL_SYSCONFDIR}")
  set(MORVANE_COMMAND "${MORVANE_SBINDIR_FULL}/morvane")
  set(MORVANE_CHECK_COMMAND "${MORVANE_PKGDIR_FULL}/morvane-check")
  set(MORVANE_RESCUE_SHELL "${MORVANE_PKGDIR_FULL}/rescue-shell")
  set(MORVANE_INI_LINK "${MORVANE_PKGDIR_FULL}/Morvane.INI")
  set(MORVANE_INI "${MORVANE_SYSCONFDIR_FULL}/morvane/Morvane.INI")
endmacro()

# The shipped INI file into the configuration directory, and beside the program an absolute
# link to it. A file that is already there stays: a reinstall never throws edits away.
function(morvane_install_ini default_ini)
  morvane_installed_paths()
  set(installed "$ENV{DESTDIR}${MORVANE_INI}")
  if(EXISTS "${installed}" OR IS_SYMLINK "${installed}")
    file(SHA256 "${default_ini}" shipped)
    file(SHA256 "${installed}" present)
    if(shipped STREQUAL present)
      message(STATUS "Up-to-date: ${installed}")
    else()
      message(STATUS "Keeping the edited ${installed}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${MORVANE_INI}")
  else()
    file(INSTALL DESTINATION "${MORVANE_SYSCONFDIR_FULL}/morvane" TYPE FILE FILES "${default_ini}")
  endif()
  set(link "$ENV{DESTDIR}${MORVANE_INI_LINK}")
  message(STATUS "Installing: ${link} -> ${MORVANE_INI}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${MORVANE_PKGDIR_FULL}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${MORVANE_INI}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${MORVANE_INI_LINK}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Boot files (TYPE FILE or PROGRAM) made from their templates with the installed paths.
function(morvane_install_boot_files work_dir destination type)
  morvane_installed_paths()
  morvane_full_dir(destination_full "${CMAKE_INSTALL_PREFIX}" "${destination}")
  # One work directory per install root, so that two installs cannot write the same file.
  string(MD5 root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  foreach(template IN LISTS ARGN)
    get_filename_component(name "${template}" NAME)
    string(REGEX REPLACE "\\.in$" "" name "${name}")
    set(made "${work_dir}/${root}/${destination}/${name}")
    configure_file("${template}" "${made}" @ONLY)
    file(INSTALL DESTINATION "${destination_full}" TYPE ${type} FILES "${made}")
  endforeach()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
