#!/usr/bin/python3
"""Prints the X primary selection as text, as a middle click would paste it,
and ends with status 1 when nothing holds it or its owner gives no text.

    primary_selection.py
"""
import ctypes
import ctypes.util
import sys
import time

SELECTION_NOTIFY = 31
ANY_PROPERTY_TYPE = 0
NONE = 0


class SelectionEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("selection", SelectionEvent), ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint] + [
        ctypes.c_ulong
    ] * 2
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        ctypes.c_ulong,
        ctypes.c_long,
        ctypes.c_long,
        ctypes.c_int,
        ctypes.c_ulong,
        ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_void_p),
    ]
    x.XFree.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    primary = x.XInternAtom(display, b"PRIMARY", 0)
    text = x.XInternAtom(display, b"UTF8_STRING", 0)
    into = x.XInternAtom(display, b"VORN_PRIMARY", 0)
    x.XConvertSelection(display, primary, text, into, window, 0)
    x.XFlush(display)

    # The owner answers at once; one that does not within five seconds never will.
    event = Event()
    deadline = time.monotonic() + 5
    while True:
        if x.XPending(display) > 0:
            x.XNextEvent(display, ctypes.byref(event))
            if event.type == SELECTION_NOTIFY:
                break
        elif time.monotonic() > deadline:
            sys.exit("the selection's owner did not answer")
        else:
            time.sleep(0.01)
    if event.selection.property == NONE:
        sys.exit(1)

    kind = ctypes.c_ulong()
    width = ctypes.c_int()
    count = ctypes.c_ulong()
    rest = ctypes.c_ulong()
    data = ctypes.c_void_p()
    x.XGetWindowProperty(
        display,
        window,
        into,
        0,
        1 << 24,
        1,
        ANY_PROPERTY_TYPE,
        ctypes.byref(kind),
        ctypes.byref(width),
        ctypes.byref(count),
        ctypes.byref(rest),
        ctypes.byref(data),
    )
    if not data.value or width.value != 8:
        sys.exit(1)
    sys.stdout.write(ctypes.string_at(data.value, count.value).decode("utf-8", "replace"))
    x.XFree(data)


if __name__ == "__main__":
    main()
