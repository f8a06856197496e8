#!/usr/bin/python3
"""Kelvaro as a screen reader meets it on the desktop's accessibility bus (AT-SPI).

  screen_reader.py read OPENER_LOG
      Reads the window's tree (names and roles in order, a slider's value), flips Type with the
      screen reader's Toggle action and back with Press (the name and the Cr box follow, one name
      change a flip), then presses Enter in the x box and listens for the status line's
      announcements of "Working..." and "Ready": a notification in the status bar shown once each.
  screen_reader.py keyboard NAME RIGHTS OPENER_LOG
      From start-up, with keys alone: Tab to the Filename box, type NAME, Tab to the Resolution
      spin button, Right twice and Left twice (one value change a step, its text the size),
      Tab to the Gamma slider, press Right RIGHTS times, Tab to GO!, press Space; waits until the
      opener has been called. Each step waits until the screen reader hears its effect (the focus,
      the text, the value).

Keys go to the focused window through xdotool, as a person types them. Exits 1 with a message on
the first difference.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TIMEOUT = 20.0


def fail(message):
    print("screen_reader: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def key(*names):
    subprocess.run(["xdotool", "key", *names], check=True)


def wait_until(what, probe, timeout=TIMEOUT):
    """Polls probe (pumping the bus's events) until it returns a true value, which is returned."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False):
            pass
        value = probe()
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)


def find_window():
    def probe():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "kelvaro":
                continue
            for j in range(app.get_child_count()):
                window = app.get_child_at_index(j)
                if window is not None and window.get_name() == "Kelvaro":
                    return window
        return None

    return wait_until("Kelvaro on the accessibility bus", probe)


def children(window):
    return [window.get_child_at_index(i) for i in range(window.get_child_count())]


def by_name(window, name):
    for child in children(window):
        if child.get_name() == name:
            return child
    fail("no control named %r" % name)


def focused(window):
    for child in children(window):
        if child.get_state_set().contains(Atspi.StateType.FOCUSED):
            return child.get_name()
    return None


def tab_to(window, name):
    """Presses Tab until the screen reader hears the control named name take the focus."""
    for _ in range(30):
        if focused(window) == name:
            return
        before = focused(window)
        key("Tab")
        wait_until("the focus to move on from %r" % before, lambda: focused(window) != before)
    fail("Tab never reached %r" % name)


class Heard:
    """Counts the events that Kelvaro's objects raise, by (event type, role name, name)."""

    def __init__(self, *types):
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for t in types:
            self.listener.register(t)

    def on_event(self, event):
        if event.source is not None:
            self.events.append((event.type, event.source.get_role_name(), event.source.get_name(),
                                event.any_data))

    def count(self, type_prefix, role, name=None):
        return sum(1 for t, r, n, _ in self.events
                   if t.startswith(type_prefix) and r == role and name in (None, n))


def do_action(accessible, name):
    for k in range(accessible.get_n_actions()):
        if accessible.get_action_name(k) == name:
            accessible.do_action(k)
            return
    fail("%r offers no %r action" % (accessible.get_name(), name))


def read_only(accessible):
    return accessible.get_state_set().contains(Atspi.StateType.READ_ONLY)


def opens(log):
    try:
        with open(log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


# Names and roles of the window's children, in the order they are read.
EXPECTED_TREE = [
    ("Fractal", "panel"), ("Type:", "label"), ("Julia", "push button"), ("Cr:", "label"),
    ("Cr", "text"), ("Ci:", "label"), ("Ci", "text"),
    ("Output", "panel"), ("Filename:", "label"), ("Filename", "text"),
    ("Resolution:", "label"), ("Resolution", "spin button"), ("1152x768  (2 MB)", "label"),
    ("Position", "panel"), ("X:", "label"), ("X", "text"), ("Pan up", "push button"),
    ("Pan left", "push button"), ("Pan right", "push button"), ("Y:", "label"), ("Y", "text"),
    ("Pan down", "push button"), ("Zoom:", "label"), ("Zoom", "text"),
    ("Zoom in", "push button"), ("Zoom out", "push button"),
    ("Colors", "panel"), ("Bichrome:", "label"), ("Off", "push button"),
    ("Set Luma:", "label"), ("Set Luma", "slider"), ("ShuffleColors", "push button"),
    ("Red:", "label"), ("Red", "slider"), ("ResetColors", "push button"),
    ("Green:", "label"), ("Green", "slider"), ("Blue:", "label"), ("Blue", "slider"),
    ("Gamma:", "label"), ("Gamma", "slider"), ("2.17", "label"),
    ("GO!", "push button"), ("Rando", "push button"), ("Status:", "label"), ("Status", "status bar"),
]


def read(log):
    window = find_window()
    tree = [(c.get_name(), c.get_role_name()) for c in children(window)]
    if tree != EXPECTED_TREE:
        fail("the tree reads\n  %s\ninstead of\n  %s" % (tree, EXPECTED_TREE))
    resolution = by_name(window, "Resolution")
    value = resolution.get_value_iface()
    if value is None or value.get_current_value() != 10.0:
        fail("the Resolution spin button's value is not its position, 10")
    if resolution.get_text_iface().get_text(0, -1) != "1152x768  (2 MB)":
        fail("the Resolution spin button reads %r" % resolution.get_text_iface().get_text(0, -1))
    gamma = by_name(window, "Gamma").get_value_iface()
    if round(gamma.get_current_value(), 2) != 2.17:
        fail("the Gamma slider's value is %r" % gamma.get_current_value())

    events = Heard("object:state-changed:showing", "object:property-change:accessible-name")
    # The screen reader's actions on a toggle work as a click: the name follows and Cr (read-only
    # for the Mandelbrot set) with it.
    cr = by_name(window, "Cr")
    do_action(by_name(window, "Julia"), "Toggle")
    wait_until("Mandelbrot with Cr read-only",
               lambda: "Mandelbrot" in [c.get_name() for c in children(window)]
               and read_only(cr))
    do_action(by_name(window, "Mandelbrot"), "Press")
    wait_until("Julia with Cr editable",
               lambda: "Julia" in [c.get_name() for c in children(window)]
               and not read_only(cr))

    # What a screen reader hears from the status line while GO! runs: its notifications.
    def heard():
        return [n for t, r, n, _ in events.events
                if r == "notification" and t.startswith("object:state-changed:showing")]

    if focused(window) != "X":
        fail("the focus starts in %r, not the x box" % focused(window))
    key("Return")
    wait_until("the opener", lambda: opens(log))
    wait_until("\"Ready\" announced after \"Working...\"",
               lambda: heard()[heard().index("Working..."):].count("Ready")
               if "Working..." in heard() else False)
    # Every event that came before "Ready" has arrived: the two flips changed the name once each;
    # each status text is one notification, and the status line's name stays.
    flips = events.count("object:property-change:accessible-name", "push button")
    if flips != 2:
        fail("two flips of Type changed its name %d times" % flips)
    renamed = events.count("object:property-change:accessible-name", "status bar")
    if renamed or heard() != ["Working...", "Ready"]:
        fail("the status line raised %d name changes and announced %r" % (renamed, heard()))
    print("screen_reader: read %d children in reading order; Toggle and Press flipped Type; heard"
          " the status line say %s" % (len(tree), " then ".join(repr(h) for h in heard())))


def keyboard(name, rights, log):
    window = find_window()
    tab_to(window, "Filename")
    subprocess.run(["xdotool", "type", "--delay", "20", name], check=True)
    box = by_name(window, "Filename")
    wait_until("the typed name in the box",
               lambda: box.get_text_iface().get_text(0, -1) == name)
    # Resolution 10, 11 (the same reading), 12, 11 and back to 10 (the same reading again).
    tab_to(window, "Resolution")
    events = Heard("object:property-change:accessible-value")
    spin = by_name(window, "Resolution")
    for step, (arrow, size) in enumerate([("Right", "1152x768  (2 MB)"),
                                          ("Right", "1536x1024  (4 MB)"),
                                          ("Left", "1152x768  (2 MB)"),
                                          ("Left", "1152x768  (2 MB)")]):
        key(arrow)
        wait_until("the Resolution spin button to move",
                   lambda: events.count("object:property-change:accessible-value",
                                        "spin button", "Resolution") > step)
        if spin.get_text_iface().get_text(0, -1) != size:
            fail("step %d of Resolution reads %r" % (step, spin.get_text_iface().get_text(0, -1)))
    tab_to(window, "Gamma")
    slider = by_name(window, "Gamma")
    start = slider.get_value_iface().get_current_value()
    for _ in range(rights):
        key("Right")
    want = round((100 - (69 + rights)) * 0.07, 2)
    # The label beside the slider shows what the dialog has taken from it.
    wait_until("gamma %.2f in the dialog" % want, lambda: by_name(window, "%.2f" % want))
    if slider.get_value_iface().get_current_value() >= start:
        fail("Right did not lower the gamma")
    tab_to(window, "GO!")
    key("space")
    wait_until("the opener", lambda: opens(log))
    print("screen_reader: Tab, typing, Right and Space rendered %s.bmp with gamma %.2f" % (name, want))


def main():
    Atspi.init()
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "keyboard":
        keyboard(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
