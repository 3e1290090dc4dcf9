"""Lists what a screen reader finds in the Tintavo window through AT-SPI, and checks it.

Run by atspi_test.sh inside a private session bus, with the program already started. Prints
every accessible object as "role: name"; fails when a control that takes the focus has no
name, when two share one, or when an expected name is missing.
"""
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

EXPECTED = [
    "Red threshold", "Green threshold", "Blue threshold",
    "Central Color red", "Central Color green", "Central Color blue",
    "On the fly Color red", "On the fly Color green", "On the fly Color blue",
    "Result", "Original picture", "Picture file", "Load", "Render", "Filter", "Save",
]


def find_application(deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and "tintavo" in (app.get_name() or "").lower():
                return app
        time.sleep(0.2)
    return None


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    out.append(node)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def cursor_pixel(view, deadline):
    """The picture pixel the view's description names under its cursor, once it names one."""
    while time.monotonic() < deadline:
        match = re.search(r"Under the cursor, pixel (\d+), (\d+)", view.get_description() or "")
        if match:
            return int(match.group(1)), int(match.group(2))
        time.sleep(0.2)
    return None


def check_keyboard_cursor(nodes):
    """The right view takes the focus, its description names the colour under its cursor, and
    the arrow keys move the cursor."""
    views = [n for n in nodes if n.get_name() == "Original picture"]
    if not views:
        return ["no view named 'Original picture'"]
    view = views[0]
    if not Atspi.Component.grab_focus(view):
        return ["the picture view does not take the focus"]
    # A picture is loaded by the start-up parameter: the cursor probes it.
    first = cursor_pixel(view, time.monotonic() + 10)
    if first is None:
        return ["the view's description never named the colour under the cursor: "
                f"{view.get_description()!r}"]
    print(f"keyboard cursor: {view.get_description()}")
    # Ten presses of Right, typed on the display into the window (whose focus is the view).
    subprocess.run(["xdotool", "search", "--name", "^Tintavo", "windowfocus", "--sync",
                    "key", "--repeat", "10", "Right"], check=False, timeout=20)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        moved = cursor_pixel(view, deadline)
        if moved and moved[0] > first[0] and moved[1] == first[1]:
            print(f"after ten presses of Right: {view.get_description()}")
            return []
        time.sleep(0.2)
    return [f"the Right key did not move the cursor from {first}: {view.get_description()!r}"]


def main():
    app = find_application(time.monotonic() + 20)
    if app is None:
        print("atspi: the program never appeared on the accessibility bus")
        return 1
    # The window's controls appear once it is shown: wait for the sliders.
    deadline = time.monotonic() + 20
    while True:
        nodes = []
        walk(app, 0, nodes)
        names = [n.get_name() or "" for n in nodes]
        if "Red threshold" in names or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    failures = []
    focusable_names = []
    for node in nodes:
        role = node.get_role_name()
        name = node.get_name() or ""
        description = node.get_description() or ""
        states = node.get_state_set()
        focusable = states.contains(Atspi.StateType.FOCUSABLE)
        print(f"{role}: {name!r}" + (f" ({description})" if description else ""))
        if focusable and role not in ("menu bar", "menu item", "menu", "separator"):
            if not name:
                failures.append(f"a focusable {role} has no name")
            elif name in focusable_names:
                failures.append(f"two focusable controls are named {name!r}")
            focusable_names.append(name)
    for name in EXPECTED:
        if name not in focusable_names:
            failures.append(f"no focusable control is named {name!r}")
    for node in nodes:
        if node.get_name() == "Original picture" and "Arrow keys" not in (node.get_description() or ""):
            failures.append("the picture view does not say how to use its keyboard cursor")
    failures += check_keyboard_cursor(nodes)
    for failure in failures:
        print("FAIL - " + failure)
    print(f"atspi: {len(nodes)} objects, {len(focusable_names)} focusable controls, "
          f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
