#!/usr/bin/python3
"""The real sleep-accuracy program under X, with the real timing layer:
started as a user starts it, pressed with Enter from outside, read back
through the accessibility bus (AT-SPI) as a screen reader reads it, and
closed during a run as a window manager closes it.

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
    if window_title(window_id) != "准备中":  # the title as the window manager shows it
        fail("the window's X title is %r" % window_title(window_id))
    lines = check_lines(pane.description)
    print(label)
    print("\n".join(lines))


def start():
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([PROGRAM], env=environment)
    window_id = wait_for(
        lambda: subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid),
                                "--name", "准备中"], capture_output=True, text=True).stdout.split(),
        20, "the window")[0]
    return program, window_id


def window_title(window_id):
    return subprocess.run(["xdotool", "getwindowname", window_id], capture_output=True, text=True).stdout.strip()


def ask_to_close(window_id):
    """What a window manager sends when the user clicks the close button."""
    from Xlib import X, display, protocol

    screen = display.Display()
    window = screen.create_resource_object("window", int(window_id))
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    # A round trip, not a flush: with a flush and the connection closed right
    # after it, on a busy machine the request sometimes never reached the
    # program (Qt's event log showed no client message); the round trip also
    # reports a window that is gone.
    screen.sync()
    screen.close()


def close_during_run(pyatspi):
    program, window_id = start()
    try:
        application = wait_for(lambda: find_application(pyatspi, program.pid), 20, "the program on the bus")
        button = wait_for(lambda: find(application, "push button", "开始"), 10, "the Start button")
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
        wait_for(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 10, "the focus on the Start button")
        subprocess.run(["xdotool", "key", "--window", window_id, "Return"], check=True)
        wait_for(lambda: window_title(window_id) == "测试中", 10, "the busy title")
        asked = time.monotonic()
        ask_to_close(window_id)
        try:
            code = program.wait(10)
        except subprocess.TimeoutExpired:
            fail("the program did not end after its window was closed during a run")
        took = time.monotonic() - asked
        if code != 0:
            fail("closed during a run, the program ended with code %d" % code)
        # It ends at the next event pause, after the probe in progress (about a second).
        if took > 3:
            fail("the program took %.1f s to end" % took)
        print("closed during a run: ended in %.2f s with code 0" % took)
    finally:
        if program.poll() is None:
            program.kill()


def main():
    import pyatspi

    program, window_id = start()
    try:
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
    close_during_run(pyatspi)
    print("PASS: the program ran twice with six lines each time, and ended when closed during a run")


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        print("SKIP: no X display (make test provides one)")
        sys.exit(77)
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") is None or os.environ.get("E2E_IN_SESSION") is None:
        # A private session bus with its own accessibility bus, ended with us.
        os.environ["E2E_IN_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    main()
