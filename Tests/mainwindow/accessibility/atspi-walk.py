#!/usr/bin/python3
# A screen reader's view of the keyboard in Tonewarden's main window and popover, over AT-SPI:
# presses Tab round a page of the main window and Shift+Tab back, then the same round the
# popover opened from the status item, and after each key checks that the last focus event names
# an object that reports the focused state, that no object told of before still reports it (as a
# screen reader's cache holds states), and that the stop has a name. Each window must be a frame
# named by its title, as a screen reader takes the title from it; an application's output menu
# opened from the keyboard must tell of its checked entry as the focus.
# The program's windows are first set to the main window's smallest size, so the mixer's rows
# start below the fold and Tab builds them on the way.
# Usage: atspi-walk.py PAGE PID. Exits 0 when every stop holds, 1 otherwise, 77 when Tonewarden
# is not on the accessibility bus.
import ctypes
import sys

import pyatspi
from gi.repository import Gio, GLib

TAB, SHIFT, SPACE, ESCAPE = 23, 50, 65, 9  # X keycodes of the virtual display's keymap
SETTLE = 0.08  # seconds after a key for the program to answer and the events to arrive

last = {"source": None}
told = {}  # path -> object of every focus event's source


def on_focus(event):
    told[event.source.path] = event.source
    if event.detail1 == 1:
        last["source"] = event.source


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


def steps(page, pid, result):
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
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    yield 0.2
    for _ in range(50):  # its window may be mapped a little after it joins the bus
        if shrink_windows(pid):
            break
        yield 0.1
    else:
        print("no window of process %d to set to its smallest size" % pid)
        result.append(1)
        return
    yield 0.5
    frame = app.getChildAtIndex(0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("the window is %d x %d" % (frame.width, frame.height))
    item = find(app.getChildAtIndex(0), "page tab", page)
    if item is None:
        print("no sidebar item " + page)
        result.append(1)
        return
    item.queryAction().doAction(0)
    yield 0.5
    faults = []
    for i in range(app.childCount):
        check_frame(app.getChildAtIndex(i), "window %d" % i, faults)
    yield from walk_round(item, page, faults)
    yield from open_output_menu(app.getChildAtIndex(0), faults)

    # The popover, opened as a status area opens it. It is a popup, which a screen reader meets
    # only through its focus events: the first Tab enters it, and the walk goes round from there.
    if not open_popover():
        print("no status item to open the popover from")
        result.append(1)
        return
    yield 1.0
    yield from walk_round(None, "popover", faults, must_reach="Quit tonewarden")
    if last["source"] is not None:
        check_frame(window_of(last["source"]), "popover", faults)
    for fault in faults:
        print("  " + fault)
    result.append(1 if faults else 0)


def walk_round(start, title, faults, must_reach=None):
    """Gives `start` the keyboard (or, without one, takes the stop the first Tab reaches), presses
    Tab until the focus is back on it and Shift+Tab round again; after each key what was told last
    must be focused, alone, and named, and a stop must be named `must_reach` when one is given."""
    if start is None:
        press(False)
        yield SETTLE
        start = last["source"]
        if start is None:
            faults.append("%s: the first Tab told of nothing" % title)
            return
    else:
        start.queryComponent().grabFocus()
        yield 0.3
    told.clear()
    names = set()
    stops = 0
    before = len(faults)
    for backwards in (False, True):
        for _ in range(80):
            press(backwards)
            yield SETTLE
            stops += 1
            source = last["source"]
            stale = [acc for path, acc in list(told.items()) if source is None or path != source.path if focused(acc)]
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


def open_output_menu(window, faults):
    """Gives an application's output menu button the keyboard and presses Space: the menu must
    tell of the entry in force (the system default, as nothing is routed) as the focus, checked."""
    button = find_where(window, lambda n: n.getRoleName() == "push button" and n.name.startswith("Output device for "))
    if button is None:
        faults.append("menu: no application's output button")
        return
    button.queryComponent().grabFocus()
    yield 0.3
    press_key(SPACE)
    yield 0.5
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
        press_key(ESCAPE)
        yield 0.3


def press_key(code):
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)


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
    walk = steps(sys.argv[1], int(sys.argv[2]), result)

    def step():
        try:
            GLib.timeout_add(int(next(walk) * 1000), step)
        except StopIteration:
            pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(10, step)
    GLib.timeout_add(60000, lambda: (result.append(1), pyatspi.Registry.stop()))
    pyatspi.Registry.start()
    return result[0] if result else 1


sys.exit(main())
