"""Closing a program's windows on an X display the way a window manager's close button does:
a WM_DELETE_WINDOW client message to each top-level window that asks for one. Plain libX11
through ctypes, so the test needs nothing beyond the X libraries Qt itself uses."""

import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = Atom
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_x11.XGetWMProtocols.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.POINTER(Atom)),
                                 ctypes.POINTER(ctypes.c_int)]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]


# A window may go away between listing it and reading its properties (the programs make and drop
# windows while they start); Xlib's default handler would end the whole process for that.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)
_x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))


class Display:
    def __init__(self, name):
        # The server may still be settling in just after it said it was ready.
        for _ in range(50):
            self._dpy = _x11.XOpenDisplay(name.encode())
            if self._dpy:
                break
            time.sleep(0.1)
        if not self._dpy:
            raise RuntimeError(f"cannot open X display {name}")
        self._protocols = _x11.XInternAtom(self._dpy, b"WM_PROTOCOLS", 0)
        self._delete = _x11.XInternAtom(self._dpy, b"WM_DELETE_WINDOW", 0)

    def close(self):
        _x11.XCloseDisplay(self._dpy)

    def _top_levels(self):
        root, parent = Window(), Window()
        children, count = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not _x11.XQueryTree(self._dpy, _x11.XDefaultRootWindow(self._dpy), ctypes.byref(root),
                               ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return windows

    def _name(self, window):
        name = ctypes.c_char_p()
        if not _x11.XFetchName(self._dpy, window, ctypes.byref(name)) or not name.value:
            return None
        text = name.value.decode(errors="replace")
        _x11.XFree(name)
        return text

    def _accepts_delete(self, window):
        atoms, count = ctypes.POINTER(Atom)(), ctypes.c_int()
        if not _x11.XGetWMProtocols(self._dpy, window, ctypes.byref(atoms), ctypes.byref(count)):
            return False
        found = any(atoms[i] == self._delete for i in range(count.value))
        _x11.XFree(atoms)
        return found

    def closable_windows(self):
        """Titles of the top-level windows that take a close request."""
        return [self._name(w) for w in self._top_levels() if self._name(w) and self._accepts_delete(w)]

    def wait_for_windows(self, proc, seconds=60):
        """Waits until a window takes a close request, proc (the program's process) has ended or
        the seconds have passed; returns the titles of the windows that take one."""
        deadline = time.monotonic() + seconds
        while not (titles := self.closable_windows()) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        return titles

    def close_all(self):
        """Asks every top-level window that takes a close request to close; returns their titles."""
        closed = []
        for w in self._top_levels():
            title = self._name(w)
            if not title or not self._accepts_delete(w):
                continue
            event = _Event()
            event.xclient.type = _CLIENT_MESSAGE
            event.xclient.window = w
            event.xclient.message_type = self._protocols
            event.xclient.format = 32
            event.xclient.l[0] = self._delete
            event.xclient.l[1] = 0  # CurrentTime
            _x11.XSendEvent(self._dpy, w, 0, 0, ctypes.byref(event))
            closed.append(title)
        _x11.XFlush(self._dpy)
        return closed
