# writing_in PID FOLDER: true while process PID has a file open for writing inside FOLDER (an
# unnamed file included). Descriptors that only read or hold a place (the existing target read for
# its attributes, the folder itself) do not count. POSIX sh, sourced by the shell-driven tests.
writing_in() {
  for fd in /proc/"$1"/fd/*; do
    case $(readlink "$fd" 2>/dev/null) in
      "$2"/*)
        flags=$(sed -n 's/^flags:[[:space:]]*//p' /proc/"$1"/fdinfo/"${fd##*/}" 2>/dev/null)
        # The flags are octal; the access mode is their lowest two bits, O_PATH 010000000.
        [ -n "$flags" ] && [ $((0$flags & 3)) -ne 0 ] && [ $((0$flags & 010000000)) -eq 0 ] &&
          return 0
        ;;
    esac
  done
  return 1
}
