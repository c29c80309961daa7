#!/usr/bin/python3
"""The real sleep-accuracy program under X, with the real timing layer:
started as a user starts it, pressed with Enter from outside, and read back
through the accessibility bus (AT-SPI) as a screen reader reads it.

Usage: program_e2e_test.py PROGRAM SCREENSHOT.png
Needs DISPLAY, and runs inside its own D-Bus session (see main).
"""
import os
import re
import subprocess
import sys
import time

PROGRAM, SCREENSHOT = sys.argv[1], sys.argv[2]
HEADERS = ["测试1ms精度:", "测试5ms精度:", "测试50ms精度:"]
RESULT = re.compile(r"  >(1|5|50)ms平均精度: (\d+(?:[.,]\d+)?)")


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def find_application(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def find(node, role, name=None):
    if node.getRoleName() == role and (name is None or node.name == name):
        return node
    for index in range(node.childCount):
        found = find(node.getChildAtIndex(index), role, name)
        if found is not None:
            return found
    return None


def check_lines(description):
    lines = description.split("\n")
    if len(lines) != 6:
        fail("expected six lines, got %r" % lines)
    for row in range(3):
        if lines[2 * row] != HEADERS[row]:
            fail("line %d is %r" % (2 * row + 1, lines[2 * row]))
        match = RESULT.fullmatch(lines[2 * row + 1])
        request = ["1", "5", "50"][row]
        if match is None or match.group(1) != request:
            fail("line %d is %r" % (2 * row + 2, lines[2 * row + 1]))
        average = float(match.group(2).replace(",", "."))
        if not (float(request) - 1 <= average < float(request) + 100):
            fail("average %s for a %s ms sleep" % (average, request))
    return lines


def run_once(pyatspi, window_id, window, pane, label):
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
    subprocess.run(["xdotool", "key", "--window", window_id, "Return"], check=True)
    wait_for(lambda: window.name == "测试中", 10, "the busy title")
    wait_for(lambda: window.name == "准备中", 60, "the run to end")
    lines = check_lines(pane.description)
    print(label)
    print("\n".join(lines))


def main():
    import pyatspi

    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([PROGRAM], env=environment)
    try:
        window_id = wait_for(
            lambda: subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid),
                                    "--name", "准备中"], capture_output=True, text=True).stdout.split(),
            20, "the window")[0]
        application = wait_for(lambda: find_application(pyatspi, program.pid), 20, "the program on the bus")
        window = wait_for(lambda: find(application, "filler") or find(application, "frame"), 10, "Form1")
        pane = wait_for(lambda: find(application, "frame", "Results"), 10, "the output pane")
        button = find(application, "push button", "开始")
        box = find(application, "check box", "使用timeBeginPeriod")
        if button is None or box is None:
            fail("the Start button or the check box is missing")
        if pane.description != "":
            fail("the pane is not empty at start")

        # Enter right after start, then again with the box checked.
        run_once(pyatspi, window_id, window, pane, "unchecked:")
        box.queryAction().doAction(0)
        wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED), 5, "the box to be checked")
        run_once(pyatspi, window_id, window, pane, "checked:")

        subprocess.run(["import", "-window", window_id, SCREENSHOT], check=True)
    finally:
        program.terminate()
        program.wait(10)
    print("PASS: the program ran twice and showed six lines each time")


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        print("SKIP: no X display (make test provides one)")
        sys.exit(77)
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") is None or os.environ.get("E2E_IN_SESSION") is None:
        # A private session bus with its own accessibility bus, ended with us.
        os.environ["E2E_IN_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    main()
