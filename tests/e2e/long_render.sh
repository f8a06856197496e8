# Sourced by the X-server tests: starts a long render in the Kelvaro window given by its X id.
# The Mandelbrot set's inside only (every sample takes all its iterations), at the largest size,
# then Enter for GO!. Positions in dialog units scale linearly to the window.
press_long_render() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  # Clicks reach the window only once it is mapped, which a loaded machine may take a while to do.
  for _ in $(seq 100); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable && break
    sleep 0.1
  done
  eval "$(xdotool getwindowgeometry --shell "$1")"
  click() { xdotool mousemove $((X + WIDTH * $1 / 449)) $((Y + HEIGHT * $2 / 207)) click 1; }
  click 100 22  # Type toggle: Mandelbrot
  click 91 126  # zoom box
  xdotool key ctrl+a type 0.01
  click 280 45  # resolution slider
  xdotool key End
  sleep 0.3
  xdotool key Return
}
