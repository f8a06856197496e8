# Run when installing: writes the desktop launcher with the installed program's full path and
# installs it. Expects KELVARO_DESKTOP_TEMPLATE, KELVARO_DESKTOP_FILE, KELVARO_BINDIR,
# KELVARO_DATADIR (each absolute or relative to the prefix) and PROJECT_VERSION.
# A relative prefix (cmake --install --prefix relative) is taken from the folder the install runs
# in, as the files' destinations are: the launcher needs the absolute path.
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH prefix BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${KELVARO_${dir}}")
    set(full_${dir} "${KELVARO_${dir}}")
  else()
    set(full_${dir} "${prefix}/${KELVARO_${dir}}")
  endif()
endforeach()

# TryExec takes the path as it is; Exec quotes it when it holds a space or a character the
# launcher format reserves, escaping ", `, $ and \ inside the quotes; then every \ of the value
# is doubled, as the format's string values need, and Exec doubles every %.
set(KELVARO_TRYEXEC "${full_BINDIR}/kelvaro")
set(KELVARO_EXEC "${KELVARO_TRYEXEC}")
if(KELVARO_EXEC MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`=%[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" KELVARO_EXEC "${KELVARO_EXEC}")
  set(KELVARO_EXEC "\"${KELVARO_EXEC}\"")
endif()
foreach(value KELVARO_EXEC KELVARO_TRYEXEC)
  string(REPLACE "\\" "\\\\" ${value} "${${value}}")
endforeach()
string(REPLACE "%" "%%" KELVARO_EXEC "${KELVARO_EXEC}")

configure_file("${KELVARO_DESKTOP_TEMPLATE}" "${KELVARO_DESKTOP_FILE}" @ONLY)
file(INSTALL DESTINATION "${full_DATADIR}/applications" TYPE FILE FILES "${KELVARO_DESKTOP_FILE}")
