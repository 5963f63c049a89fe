#!/usr/bin/python3
# A screen reader's view of the keyboard in Tonewarden's main window and popover, over AT-SPI:
# on every page of the main window presses Tab round and Shift+Tab back, then the same round the
# popover opened from the status item. After each key it waits for the focus event (not a set
# time) and checks that it names an object that reports the focused state, that no object told
# of before still reports it (as a screen reader's cache holds states), and that the stop has a
# name. Every on/off control (one with a toggle action) must read with a role that carries its
# state (a check box or toggle button), and Space on one must flip its checked state.
# Each window must be a frame named by its title, no two alike; the popover must tell of its
# first control as the focus as it opens; an application's output button must say where the
# sound goes, and its menu opened from the keyboard must tell of its checked entry as the focus.
# The program's windows are first set to the main window's smallest size, so the mixer's rows
# start below the fold and Tab builds them on the way.
# Usage: atspi-walk.py PID. Exits 0 when every stop holds, 1 otherwise, 77 when Tonewarden is
# not on the accessibility bus.
import ctypes
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TAB, SHIFT, SPACE, ESCAPE = 23, 50, 65, 9  # X keycodes of the virtual display's keymap
ANSWER = 3.0  # seconds a key may take to be answered by its event
PAGES = ["Mixer", "Profiles", "Activity", "Auto-Duck", "Focus", "Settings"]
STATEFUL_ROLES = ("check box", "toggle button")

last = {"source": None, "events": 0, "checked": 0}
told = {}  # path -> object of every focus event's source


def on_focus(event):
    told[event.source.path] = event.source
    if event.detail1 == 1:
        last["source"] = event.source
        last["events"] += 1


def on_checked(event):
    last["checked"] += 1


class Until:
    """Yielded by a step: resume once `condition()` holds, or after `timeout` seconds."""

    def __init__(self, condition, timeout=ANSWER):
        self.condition = condition
        self.timeout = timeout


def shrink_windows(pid, width=1040, height=660):
    """Sets the top-level windows of process `pid` on the display to `width` x `height` and
    gives the keyboard to the last of them (the virtual display has no window manager to ask)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XInternAtom.restype = ctypes.c_ulong
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    if not display:
        return 0
    root = x11.XDefaultRootWindow(display)
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", False)
    root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, ctypes.c_ulong(root), ctypes.byref(root_return), ctypes.byref(parent_return),
                   ctypes.byref(children), ctypes.byref(count))
    resized = 0
    for i in range(count.value):
        kind, fmt, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        x11.XGetWindowProperty(display, ctypes.c_ulong(children[i]), ctypes.c_ulong(pid_atom), ctypes.c_long(0),
                               ctypes.c_long(1), False, ctypes.c_ulong(6), ctypes.byref(kind), ctypes.byref(fmt),
                               ctypes.byref(items), ctypes.byref(after), ctypes.byref(data))
        if items.value == 1 and data[0] == pid:
            x11.XResizeWindow(display, ctypes.c_ulong(children[i]), ctypes.c_uint(width), ctypes.c_uint(height))
            x11.XSetInputFocus(display, ctypes.c_ulong(children[i]), 2, ctypes.c_ulong(0))  # RevertToParent, now
            resized += 1
        if data:
            x11.XFree(data)
    if children:
        x11.XFree(children)
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return resized


def describe(acc):
    try:
        return "%s '%s'" % (acc.getRoleName(), acc.name)
    except Exception:
        return "<gone>"


def focused(acc):
    try:
        acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)  # an object gone answers no more
        return acc.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def find(node, role, name):
    if node.getRoleName() == role and node.name == name:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = child and find(child, role, name)
        if found:
            return found
    return None


def find_where(node, test):
    if test(node):
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = child and find_where(child, test)
        if found:
            return found
    return None


def window_of(acc):
    """The top-level window `acc` lies in: the ancestor whose parent is the application."""
    while acc.parent is not None and acc.parent.getRoleName() != "application":
        acc = acc.parent
    return acc


def check_frame(window, what, faults):
    if window.getRoleName() != "frame" or not window.name.strip():
        faults.append("%s: the window is %s, not a frame named by its title" % (what, describe(window)))


def press(backwards):
    if backwards:
        pyatspi.Registry.generateKeyboardEvent(SHIFT, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(TAB, None, pyatspi.KEY_PRESSRELEASE)
    if backwards:
        pyatspi.Registry.generateKeyboardEvent(SHIFT, None, pyatspi.KEY_RELEASE)


def press_key(code):
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)


def next_focus(act):
    """Runs `act` (a key, a grab) and waits for the focus event it brings; true once it came."""
    before = last["events"]
    act()
    yield Until(lambda: last["events"] > before)
    return last["events"] > before


def steps(pid, result):
    app = None
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        app = next((a for a in desktop if a is not None and (a.name or "").lower() == "tonewarden"), None)
        if app is not None and app.childCount:
            break
        yield 0.1
    if app is None or not app.childCount:
        print("Tonewarden is not on the accessibility bus")
        result.append(77)
        return
    # A program that joins the bus while a listener registers can miss that it is wanted: say
    # it again now that it is there.
    for listener, kind in ((on_focus, "object:state-changed:focused"), (on_checked, "object:state-changed:checked")):
        pyatspi.Registry.deregisterEventListener(listener, kind)
        pyatspi.Registry.registerEventListener(listener, kind)
    yield 0.2
    for _ in range(50):  # its window may be mapped a little after it joins the bus
        if shrink_windows(pid):
            break
        yield 0.1
    else:
        print("no window of process %d to set to its smallest size" % pid)
        result.append(1)
        return
    window = app.getChildAtIndex(0)
    yield Until(lambda: window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width == 1040)
    frame = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("the window is %d x %d" % (frame.width, frame.height))
    faults = []
    for page in PAGES:
        item = find(window, "page tab", page)
        if item is None:
            faults.append("no sidebar item " + page)
            continue
        item.queryAction().doAction(0)
        yield Until(lambda: item.getState().contains(pyatspi.STATE_SELECTED))
        yield from walk_round(item, page, faults)
        yield from check_on_off(window, page, faults, flip=page == "Settings")
        if page == "Mixer":
            yield from open_output_menu(window, faults)

    # The popover, opened as a status area opens it. It is a popup, which a screen reader meets
    # through its focus events: the keyboard is on its first control as it opens.
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    opened = yield from next_focus(open_popover)
    if not opened or last["source"] is None:
        faults.append("popover: opening it told of no focus")
    else:
        first = last["source"]
        if not focused(first) or not first.name.strip():
            faults.append("popover: opened on %s, not a focused, named control" % describe(first))
        else:
            print("popover: opened on %s" % describe(first))
        yield from walk_round(first, "popover", faults, must_reach="Quit tonewarden")
        popover = window_of(first)
        check_frame(popover, "popover", faults)
        if all(window.path != popover.path for window in windows):
            windows.append(popover)
        yield from check_on_off(popover, "popover", faults, flip=False)
    names = [window.name for window in windows]
    for i, window in enumerate(windows):
        check_frame(window, "window %d" % i, faults)
    print("windows: " + ", ".join("'%s'" % name for name in names))
    if len(set(names)) != len(names):
        faults.append("windows share a name: %s" % ", ".join(names))
    print("%d focus events" % last["events"])
    for fault in faults:
        print("  " + fault)
    result.append(1 if faults else 0)


def walk_round(start, title, faults, must_reach=None):
    """Gives `start` the keyboard (unless it has it), presses Tab until the focus is back on it
    and Shift+Tab round again, each key answered by its focus event; after each what was told
    last must be focused, alone, and named, and a stop must be named `must_reach` when given."""
    if not focused(start):
        yield from next_focus(lambda: start.queryComponent().grabFocus())
    told.clear()
    names = set()
    stops = 0
    before = len(faults)
    for backwards in (False, True):
        for _ in range(80):
            answered = yield from next_focus(lambda: press(backwards))
            # A stop may pass the focus on by itself, a turn of the event loop later (a row's
            # slot standing in for its card while the card is not on screen passes it into the
            # card once it is brought in; on a busy machine that can come after this key's
            # event is read): the stop is where the focus lands, told by an event of its own.
            while answered and last["source"] is not None and not focused(last["source"]):
                passed_on = yield from next_focus(lambda: None)
                if not passed_on:
                    break  # told of an object without the focus: a fault, below
            stops += 1
            source = last["source"]
            stale = [acc for path, acc in list(told.items()) if source is None or path != source.path if focused(acc)]
            if not answered:
                faults.append("%s: a key after %s told of nothing" % (title, describe(source)))
                break
            if source is None or not focused(source) or stale:
                faults.append("%s: told of %s; also focused: %s"
                              % (title, describe(source), ", ".join(describe(a) for a in stale)))
            elif not source.name.strip():
                faults.append("%s: unnamed stop: %s" % (title, describe(source)))
            else:
                names.add(source.name)
            if source is not None and source.path == start.path:
                break
    if must_reach and must_reach not in names:
        faults.append("%s: no stop named %s" % (title, must_reach))
    print("%s: %d stops, %d faults" % (title, stops, len(faults) - before))
    if stops < 6:
        faults.append("%s: only %d stops" % (title, stops))


def on_off_controls(node, found):
    """The showing objects under `node` with a toggle action: the controls that hold on or off."""
    state = node.getState()
    if not state.contains(pyatspi.STATE_SHOWING) and node.getRoleName() != "frame":
        return found
    try:
        action = node.queryAction()
        if any(action.getName(i).lower() == "toggle" for i in range(action.nActions)):
            found.append(node)
    except NotImplementedError:
        pass
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            on_off_controls(child, found)
    return found


def check_on_off(window, title, faults, flip):
    """Every on/off control in `window` reads with a role that carries its state (Qt's bridge
    tells a check box's checked state, not that it can be checked); with `flip`, Space on the
    first one flips its checked state (and a second Space back)."""
    controls = on_off_controls(window, [])
    roles = {}
    for control in controls:
        role = control.getRoleName()
        state = control.getState()
        on = state.contains(pyatspi.STATE_CHECKED)
        roles.setdefault(role, [0, 0])[0] += 1
        roles[role][1] += on
        if role not in STATEFUL_ROLES:
            faults.append("%s: on/off control %s (%s) reads without its state"
                          % (title, describe(control), "on" if on else "off"))
    print("%s: %d on/off controls: %s" % (title, len(controls),
                                          ", ".join("%d %s (%d on)" % (n, role, on) for role, (n, on) in roles.items())))
    if not flip or not controls:
        return
    control = controls[0]
    yield from next_focus(lambda: control.queryComponent().grabFocus())
    for _ in range(2):
        was = control.getState().contains(pyatspi.STATE_CHECKED)
        changes = last["checked"]
        press_key(SPACE)
        yield Until(lambda: last["checked"] > changes)
        if control.getState().contains(pyatspi.STATE_CHECKED) == was:
            faults.append("%s: Space on %s left it %s" % (title, describe(control), "on" if was else "off"))
            return
    print("%s: Space flips %s on and off" % (title, describe(control)))


def open_output_menu(window, faults):
    """Gives an application's output menu button the keyboard and presses Space: its name must
    say where the sound goes (the system default, as nothing is routed), and the menu must tell
    of the entry in force as the focus, checked."""
    button = find_where(window, lambda n: n.getRoleName() == "push button" and n.name.startswith("Output device for "))
    if button is None:
        faults.append("menu: no application's output button")
        return
    if not button.name.endswith(": System default"):
        faults.append("menu: %s does not say where the sound goes" % describe(button))
    yield from next_focus(lambda: button.queryComponent().grabFocus())
    yield from next_focus(lambda: press_key(SPACE))
    source = last["source"]
    try:
        told = source is not None and source.getRoleName() == "menu item" and focused(source)
        checked = told and source.getState().contains(pyatspi.STATE_CHECKED)
        if not told or not checked or source.name != "System default":
            faults.append("menu: Space on %s told of %s, %s" % (button.name, describe(source),
                                                                "checked" if checked else "not checked"))
        else:
            print("menu: Space on %s told of %s, checked" % (button.name, describe(source)))
    finally:
        yield from next_focus(lambda: press_key(ESCAPE))


def open_popover():
    """Clicks Tonewarden's status item as a status area does: Activate on the item that the
    stand-in status area lists."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        reply = bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                              "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 2000, None)
        items = reply.unpack()[0]
        if not items:
            return False
        service, path = items[0][:items[0].index("/")], items[0][items[0].index("/"):]
        bus.call_sync(service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)),
                      None, Gio.DBusCallFlags.NONE, 2000, None)
    except GLib.Error as error:
        print("status item: " + error.message)
        return False
    return True


def main():
    result = []
    walk = steps(int(sys.argv[1]), result)

    def step():
        try:
            wait = next(walk)
        except StopIteration:
            pyatspi.Registry.stop()
            return False
        if isinstance(wait, Until):
            deadline = time.monotonic() + wait.timeout
            GLib.timeout_add(10, poll, wait, deadline)
        else:
            GLib.timeout_add(int(wait * 1000), step)
        return False

    def poll(wait, deadline):
        if wait.condition() or time.monotonic() > deadline:
            step()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_checked, "object:state-changed:checked")
    GLib.timeout_add(10, step)
    GLib.timeout_add(100000, lambda: (result.append(1), pyatspi.Registry.stop()))
    pyatspi.Registry.start()
    return result[0] if result else 1


sys.exit(main())
