#!/usr/bin/python3
"""Reads the results view through AT-SPI as a screen reader does, for test_atspi.

Finds the application with process id PID, the accessible named NAME in it, then prints
one JSON object: the line at the caret, the selection, and the line at the caret after
moving the caret to OFFSET. The tree is waited for by polling, with a bound.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_named(accessible, name, depth=0):
    if accessible is None or depth > 20:
        return None
    if accessible.get_name() == name and "Text" in accessible.get_interfaces():
        return accessible
    for index in range(accessible.get_child_count()):
        found = find_named(accessible.get_child_at_index(index), name, depth + 1)
        if found is not None:
            return found
    return None


def find_view(pid, name, seconds):
    deadline = time.monotonic() + seconds
    while True:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            try:
                if application is not None and application.get_process_id() == pid:
                    found = find_named(application, name)
                    if found is not None:
                        return found
            except gi.repository.GLib.Error:
                pass  # an application going away meanwhile
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)  # the poll's pace; the bound is the deadline


def line_at(text, offset):
    try:
        line = Atspi.Text.get_string_at_offset(text, offset, Atspi.TextGranularity.LINE)
    except gi.repository.GLib.Error:
        # Qt answers only the older question, by boundary, as Orca then asks it.
        line = Atspi.Text.get_text_at_offset(text, offset, Atspi.TextBoundaryType.LINE_START)
    return {"text": line.content, "start": line.start_offset, "end": line.end_offset}


def main():
    pid, name, offset = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    view = find_view(pid, name, 30.0)
    if view is None:
        print(json.dumps({"error": "no accessible named %r in process %d" % (name, pid)}))
        return 1
    text = view
    caret = Atspi.Text.get_caret_offset(text)
    report = {"role": view.get_role_name(), "characters": Atspi.Text.get_character_count(text),
              "caret": caret, "caretLine": line_at(text, caret)}
    count = Atspi.Text.get_n_selections(text)
    selections = []
    for index in range(count):
        span = Atspi.Text.get_selection(text, index)
        selections.append({"start": span.start_offset, "end": span.end_offset,
                           "text": Atspi.Text.get_text(text, span.start_offset, span.end_offset)})
    report["selections"] = selections
    report["moved"] = Atspi.Text.set_caret_offset(text, offset)
    report["caretAfterMove"] = Atspi.Text.get_caret_offset(text)
    report["lineAfterMove"] = line_at(text, report["caretAfterMove"])
    report["selectionsAfterMove"] = Atspi.Text.get_n_selections(text)
    print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
