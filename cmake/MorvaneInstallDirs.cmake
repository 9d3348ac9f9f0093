# Install directories worked out from an install prefix. Included at configure time and
# again at install time, so that `cmake --install --prefix P` moves the INI file, the link
# to it and the paths written into the boot files together with everything else.
include_guard(GLOBAL)

function(morvane_strip_prefix result prefix)
  string(REGEX REPLACE "/+$" "" stripped "${prefix}")
  set(${result} "${stripped}" PARENT_SCOPE)
endfunction()

# The configuration directory, by the rule of GNUInstallDirs: /etc for the prefixes / and
# /usr, /etc/opt/X for /opt/X, otherwise under the prefix.
function(morvane_full_sysconfdir result prefix sysconfdir)
  morvane_strip_prefix(p "${prefix}")
  if(IS_ABSOLUTE "${sysconfdir}")
    set(full "${sysconfdir}")
  elseif(p STREQUAL "" OR p STREQUAL "/usr")
    set(full "/${sysconfdir}")
  elseif(p MATCHES "^/opt/" AND NOT p MATCHES "^/opt/homebrew/")
    set(full "/${sysconfdir}${p}")
  else()
    set(full "${p}/${sysconfdir}")
  endif()
  set(${result} "${full}" PARENT_SCOPE)
endfunction()

# A directory as install() places a DESTINATION: relative ones under the prefix.
function(morvane_full_dir result prefix dir)
  if(IS_ABSOLUTE "${dir}")
    set(${result} "${dir}" PARENT_SCOPE)
  else()
    morvane_strip_prefix(p "${prefix}")
    set(${result} "${p}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
