#!/usr/bin/python3
"""What Orca says of Kelvaro, key by key.

  orca_speech.py SPEECH_LOG RUN_FOLDER OPENER_LOG

SPEECH_LOG is Orca's "speech" log, one "SPEECH OUTPUT: '...'" line per utterance; Kelvaro runs in
RUN_FOLDER and has just opened its window with the focus in the x box. Each row of STEPS sends
keys to the focused window (xdotool, as a person types) and waits, with a deadline, until Orca has
said the row's words in that order. Each of those words must be said once in the row's stretch
of speech, which ends where the next row's first words are said (Orca works through its events in
order, so whatever a row's keys caused is said before what the next row's keys caused). Words
named as unwanted must not be said in that stretch. Exits 1 with what Orca said on the first
difference.
"""
import os
import re
import subprocess
import sys
import time

# Orca works through several events a second; a machine busy with other work slows it down.
TIMEOUT = 90.0

UTTERANCE = re.compile(r"^SPEECH OUTPUT: '(.*?)'(?: \{.*\})?$")

ENTER_TYPED = "Setting filename: nodir/x.bmp."


def fail(message):
    print("orca: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


class Speech:
    """The utterances of Orca's speech log, read as they come."""

    def __init__(self, path):
        self.file = open(path, encoding="utf-8", errors="replace")
        self.said = []
        self.rest = ""

    def poll(self):
        self.rest += self.file.read()
        *lines, self.rest = self.rest.split("\n")
        for line in lines:
            match = UTTERANCE.match(line)
            if match:
                self.said.append(match.group(1))

    def wait_for(self, words, start, what):
        """Waits until words are said in this order from index start on; returns the index of
        each."""
        end = time.monotonic() + TIMEOUT
        while True:
            self.poll()
            found, at = [], start
            for w in words:
                try:
                    at = self.said.index(w, at)
                except ValueError:
                    break
                found.append(at)
                at += 1
            if len(found) == len(words):
                return found
            if time.monotonic() > end:
                fail("%s: after %d s Orca had not said %r; it said:\n  %s"
                     % (what, TIMEOUT, words[len(found)], "\n  ".join(self.said[start:])))
            time.sleep(0.05)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def typed(text):
    subprocess.run(["xdotool", "type", "--delay", "80", text], check=True)


def steps(run):
    """(what, action, words said in this order, words that must not be said)."""
    missing = 'Could not create "%s/nodir/x.bmp": No such file or directory.' % run
    orca_key = lambda *k: lambda: subprocess.run(
        ["xdotool", "keydown", "Insert", "key", "--delay", "60", *k, "keyup", "Insert"], check=True)
    press = lambda *k: lambda: keys(*k)
    return [
        # Nothing unowned at start (the text beside the resolution slider), and the x box read
        # from its name on, its value whole.
        ("start", None, ["X: text.", "0 selected."], ["1152x768  (2 MB)", "2.17"]),
        # GO! by Enter: each new status spoken once, the focus staying in the x box.
        ("Enter: GO!", press("Return"), ["Working...", "Ready."], []),
        ("Tab to y", press("Tab"), ["Y: text.", "0 selected."], []),
        ("Tab to zoom", press("Tab"), ["Zoom: text.", "3 selected."], []),
        ("Tab to Cr", press("Tab"), ["Cr: text.", "-0.704493 selected."], ["-0.70449 selected."]),
        ("Tab to Ci", press("Tab"), ["Ci: text.", "-0.258180 selected."], []),
        # The toggles say their face on the focus and on Space.
        ("Tab to Type", press("Tab"), ["Type: Julia push button."], ["Type: check box"]),
        ("Space on Type", press("space"), ["Type: Mandelbrot push button."], ["checked"]),
        ("Space on Type again", press("space"), ["Type: Julia push button."], ["not checked"]),
        # The file name box on its first visit.
        ("Tab to Filename", press("Tab"), ["Filename: text."], []),
        ("type a name in a folder that does not exist", lambda: typed("nodir/x"),
         [ENTER_TYPED], []),
        ("Enter: GO! fails", press("Return"), ["Working...", missing], ["Ready."]),
        ("name the file again", lambda: (keys("ctrl+a"), typed("pic")),
         ["Setting filename: pic.bmp."], []),
        # The resolution by its size, also where an arrow leaves the size as it was.
        ("Tab to Resolution", press("Tab"),
         ["Resolution: 1152x768  (2 MB) spin button."], ["1152"]),
        ("Right: the same size", press("Right"), ["1152x768  (2 MB)"], []),
        ("Right: a larger size", press("Right"), ["1536x1024  (4 MB)"], []),
        ("Left: the same size", press("Left"), ["1152x768  (2 MB)"], []),
        ("Left: back where it was", press("Left"), ["1152x768  (2 MB)"], []),
        ("Tab to Pan up", press("Tab"), ["Pan up push button."], []),
        ("Tab to Pan left", press("Tab"), ["Pan left push button."], []),
        ("Tab to Pan right", press("Tab"), ["Pan right push button."], []),
        ("Tab to Pan down", press("Tab"), ["Pan down push button."], []),
        ("Tab to Zoom in", press("Tab"), ["Zoom in push button."], []),
        ("Tab to Zoom out", press("Tab"), ["Zoom out push button."], []),
        ("Tab to Bichrome", press("Tab"), ["Bichrome: Off push button."], []),
        ("Space on Bichrome", press("space"), ["Bichrome: On push button."], ["checked"]),
        ("Space on Bichrome again", press("space"), ["Bichrome: Off push button."], []),
        # A slider's value once.
        ("Tab to Set Luma", press("Tab"), ["Set Luma: slider 204."], ["204", "204."]),
        ("Right on Set Luma", press("Right"), ["206"], []),
        ("Left on Set Luma", press("Left"), ["204"], []),
        # Rando from the x box backwards: its trials spoken, and GO! still the default button.
        # Orca passes over focus stops left before it got to them; the last one it speaks.
        ("Tab round to x", press("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"),
         ["X: text."], []),
        ("Shift+Tab to Rando", press("shift+Tab"), ["Rando push button."], []),
        ("Space on Rando", press("space"),
         ["Working...", "Random Trial 1...  (This could take a random amount of time)", "Ready."],
         []),
        # Qt gives a key to the program when Orca has not claimed it within 100 ms, which a busy
        # machine may take: Orca's own commands then reach the focused control too. On
        # ShuffleColors an Enter that slips through does no harm. Qt's default look is there now,
        # and was on Rando, which Orca had asked about while it was so.
        ("Shift+Tab to ShuffleColors", press(*["shift+Tab"] * 7), ["ShuffleColors push button."],
         []),
        ("status bar and default button", orca_key("KP_Enter", "KP_Enter"),
         ["Status: statusbar.", "Default button is GO!"],
         ["Default button is Rando", "Default button is ShuffleColors"]),
        # The last row ends the stretch of the one before.
        ("Tab to Red", press("Tab"), ["Red: slider 255."], []),
    ]


def opened(log):
    try:
        with open(log) as f:
            return len(f.read().splitlines())
    except FileNotFoundError:
        return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    speech = Speech(sys.argv[1])
    run, opener_log = sys.argv[2], sys.argv[3]
    table = steps(run)
    # Where each row's words were found: its stretch runs from its first word to the next row's.
    marks = []
    for i, (what, action, words, unwanted) in enumerate(table):
        speech.poll()
        start = len(speech.said) if action else 0
        if action:
            action()
        found = speech.wait_for(words, start, what)
        marks.append((start, found))
        print("orca: %s: heard %s" % (what, " / ".join(words)), flush=True)
        if i == 0:
            continue
        # The previous row's stretch is complete now.
        check(speech, table[i - 1], marks[i - 1], found[0])
    if opened(opener_log) != 2:
        fail("GO!, Enter and Rando opened %d files instead of 2" % opened(opener_log))
    print("orca: %d rows of keys, each heard as expected" % len(table))


def check(speech, row, mark, end):
    what, _, words, unwanted = row
    start, _ = mark
    stretch = speech.said[start:end]
    for w in words:
        if stretch.count(w) != 1:
            fail("%s: Orca said %r %d times:\n  %s" % (what, w, stretch.count(w),
                                                      "\n  ".join(stretch)))
    for u in unwanted:
        if any(said == u or said.startswith(u + " ") for said in stretch):
            fail("%s: Orca said %r:\n  %s" % (what, u, "\n  ".join(stretch)))


if __name__ == "__main__":
    main()
