# Writes one gzipped manual page from a program's --help and --version (cmake -P). Expects
# PROGRAM (the program's path), NAME (the NAME line's text), INCLUDE (the page's .h2m file),
# PAGE (the page to write; PAGE.gz is the result), HELP2MAN and GZIP.
#
# help2man runs the program through a shell, unquoted: it is started as ./NAME from its own
# folder, so that a space or a shell character in the path does no harm.
# The help's "Examples:" come as they are printed, line for line (help2man would fill them into
# one paragraph and hyphenate the file names): they are added to the include file as the
# EXAMPLES section, in no-fill mode.
get_filename_component(folder "${PROGRAM}" DIRECTORY)
get_filename_component(program "${PROGRAM}" NAME)
execute_process(COMMAND "./${program}" --help WORKING_DIRECTORY "${folder}"
                OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
file(READ "${INCLUDE}" include)
string(FIND "${help}" "\nExamples:\n" start)
if(start GREATER -1)
  math(EXPR start "${start} + 11")
  string(SUBSTRING "${help}" ${start} -1 examples)
  string(REGEX REPLACE "\n+$" "" examples "${examples}")
  # Roff: a backslash is \e, a minus sign \-; \& first keeps a line's "." or "'" as text.
  string(REPLACE "\\" "\\e" examples "${examples}")
  string(REPLACE "-" "\\-" examples "${examples}")
  string(REGEX REPLACE "\n *" "\n\\\\&" examples "\n${examples}")
  string(APPEND include "\n[=EXAMPLES]\n.nf${examples}\n.fi\n")
endif()
get_filename_component(page_folder "${PAGE}" DIRECTORY)
file(MAKE_DIRECTORY "${page_folder}")
file(WRITE "${PAGE}.h2m" "${include}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${NAME}" "--include=${PAGE}.h2m"
          "--output=${PAGE}" "./${program}"
  WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${GZIP}" -9nf "${PAGE}" COMMAND_ERROR_IS_FATAL ANY)
