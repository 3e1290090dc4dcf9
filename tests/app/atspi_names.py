"""Lists what a screen reader finds in the Tintavo window through AT-SPI, and checks it.

Run by atspi_test.sh inside a private session bus, with the program already started. Prints
every accessible object as "role: name"; fails when a control that takes the focus has no
name, when two share one, or when an expected name is missing.
"""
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
    for failure in failures:
        print("FAIL - " + failure)
    print(f"atspi: {len(nodes)} objects, {len(focusable_names)} focusable controls, "
          f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
