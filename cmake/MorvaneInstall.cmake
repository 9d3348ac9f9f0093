# What `cmake --install` puts where (DESTDIR and the prefix honoured):
#   lib/morvane/morvane         the program
#   lib/morvane/morvane-check   the INI file checker
#   lib/morvane/rescue-shell    started by sulogin for the menu's --rescue-shell
#   lib/morvane/Morvane.INI     absolute link to <sysconfdir>/morvane/Morvane.INI
#   sbin/morvane                relative link to ../lib/morvane/morvane
#   bin/morvane-check           relative link to ../lib/morvane/morvane-check
#   <sysconfdir>/morvane/Morvane.INI   the shipped menu (/etc/morvane with the prefix /usr)
#   <systemd unit dir>          morvane.service, morvane@.service, serial-morvane@.service
#   share/initramfs-tools/      hooks/morvane, scripts/init-top/morvane
#   lib/dracut/modules.d/90morvane/   module-setup.sh, morvane-initrd.service, morvane-menu.sh
# Components: program, systemd, initramfs, dracut; doc/ installs the manual pages (component doc).
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/MorvaneInstallDirs.cmake")

# Directories made by the install are root's alone to change, whatever the umask: the menu,
# run as root, refuses an INI file below a directory that a group or others may write.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A literal lib: the program's own directory, not the (multiarch) library directory.
set(MORVANE_INSTALL_PKGDIR "lib/morvane" CACHE STRING
    "Directory of the program and the link to its INI file, under the prefix")

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(MORVANE_PKGCONFIG_UNITDIR systemd systemdsystemunitdir)
endif()
if(NOT MORVANE_PKGCONFIG_UNITDIR)
  set(MORVANE_PKGCONFIG_UNITDIR "lib/systemd/system")
endif()
set(MORVANE_SYSTEMD_UNITDIR "${MORVANE_PKGCONFIG_UNITDIR}" CACHE STRING
    "Directory of the systemd system units (relative: under the prefix)")
set(MORVANE_INITRAMFS_DIR "${CMAKE_INSTALL_DATADIR}/initramfs-tools" CACHE STRING
    "Directory of the initramfs-tools hook and boot script (relative: under the prefix)")
# A literal lib, as for the program: dracut reads its modules from /usr/lib/dracut everywhere.
set(MORVANE_DRACUT_DIR "lib/dracut/modules.d/90morvane" CACHE STRING
    "Directory of the dracut module (relative: under the prefix)")

# The install-time rule must agree with GNUInstallDirs for the configured prefix.
morvane_full_sysconfdir(morvane_sysconfdir_check "${CMAKE_INSTALL_PREFIX}"
                        "${CMAKE_INSTALL_SYSCONFDIR}")
if(NOT morvane_sysconfdir_check STREQUAL CMAKE_INSTALL_FULL_SYSCONFDIR)
  message(FATAL_ERROR "Configuration directory ${morvane_sysconfdir_check} differs from "
                      "${CMAKE_INSTALL_FULL_SYSCONFDIR}")
endif()

# What every install(CODE) step starts with: the directories as configured.
set(MORVANE_INSTALL_CODE "
set(MORVANE_INSTALL_PKGDIR \"${MORVANE_INSTALL_PKGDIR}\")
set(MORVANE_INSTALL_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
set(MORVANE_INSTALL_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/MorvaneInstallTime.cmake\")
")

# Installs a program target into the program directory, with a relative link to it in
# `link_dir` (e.g. sbin for the menu, bin for a tool).
function(morvane_install_program target link_dir)
  install(TARGETS ${target} RUNTIME DESTINATION "${MORVANE_INSTALL_PKGDIR}" COMPONENT program)
  morvane_full_dir(from "${CMAKE_INSTALL_PREFIX}" "${link_dir}")
  morvane_full_dir(to "${CMAKE_INSTALL_PREFIX}" "${MORVANE_INSTALL_PKGDIR}")
  file(RELATIVE_PATH target_path "${from}" "${to}/${target}")
  set(link "${CMAKE_BINARY_DIR}/install-links/${link_dir}/${target}")
  get_filename_component(link_parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_parent}")
  file(CREATE_LINK "${target_path}" "${link}" SYMBOLIC)
  install(FILES "${link}" DESTINATION "${link_dir}" COMPONENT program)
endfunction()

morvane_install_program(morvane "${CMAKE_INSTALL_SBINDIR}")
# Beside the menu: what sulogin starts for --rescue-shell once it has let someone in.
install(PROGRAMS "${PROJECT_SOURCE_DIR}/src/root/rescue-shell.sh" DESTINATION
        "${MORVANE_INSTALL_PKGDIR}" RENAME rescue-shell COMPONENT program)
morvane_install_program(morvane-check "${CMAKE_INSTALL_BINDIR}")
install(CODE "${MORVANE_INSTALL_CODE}
morvane_install_ini(\"${PROJECT_SOURCE_DIR}/sample/Morvane.INI\")" COMPONENT program)

# The boot integration, made from its templates at install time with the installed paths.
set(morvane_boot "${PROJECT_SOURCE_DIR}/boot")
set(morvane_made "${CMAKE_BINARY_DIR}/boot-files")
install(CODE "${MORVANE_INSTALL_CODE}
morvane_install_boot_files(\"${morvane_made}\" \"${MORVANE_SYSTEMD_UNITDIR}\" FILE
  \"${morvane_boot}/systemd/morvane.service.in\"
  \"${morvane_boot}/systemd/morvane@.service.in\"
  \"${morvane_boot}/systemd/serial-morvane@.service.in\")" COMPONENT systemd)
install(CODE "${MORVANE_INSTALL_CODE}
morvane_install_boot_files(\"${morvane_made}\" \"${MORVANE_INITRAMFS_DIR}/hooks\" PROGRAM
  \"${morvane_boot}/initramfs-tools/hooks/morvane.in\")
morvane_install_boot_files(\"${morvane_made}\" \"${MORVANE_INITRAMFS_DIR}/scripts/init-top\"
  PROGRAM \"${morvane_boot}/initramfs-tools/scripts/init-top/morvane.in\")" COMPONENT initramfs)
install(CODE "${MORVANE_INSTALL_CODE}
morvane_install_boot_files(\"${morvane_made}\" \"${MORVANE_DRACUT_DIR}\" PROGRAM
  \"${morvane_boot}/dracut/module-setup.sh.in\"
  \"${morvane_boot}/dracut/morvane-menu.sh.in\")
morvane_install_boot_files(\"${morvane_made}\" \"${MORVANE_DRACUT_DIR}\" FILE
  \"${morvane_boot}/dracut/morvane-initrd.service.in\")" COMPONENT dracut)
