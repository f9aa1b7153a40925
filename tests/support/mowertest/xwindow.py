"""What a desktop reads off a window: its class (WM_CLASS) and the icon its
WM_HINTS give (a pixmap and its mask), read through Xlib itself, as a
window manager or a panel reads them. No Debian package of ours reads a
pixmap's pixels, so Xlib is called through ctypes.

    with XConnection(display) as x:
        name, klass = x.window_class(window)
        icon = x.hinted_icon(window)          # RGBA [y][x]
"""
import ctypes
import ctypes.util

import numpy as np

_ICON_PIXMAP_HINT, _ICON_MASK_HINT = 1 << 2, 1 << 5
_Z_PIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(-1).value


class _WMHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("input", ctypes.c_int), ("initial_state", ctypes.c_int),
                ("icon_pixmap", ctypes.c_ulong), ("icon_window", ctypes.c_ulong),
                ("icon_x", ctypes.c_int), ("icon_y", ctypes.c_int),
                ("icon_mask", ctypes.c_ulong), ("window_group", ctypes.c_ulong)]


class _ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]


class _ErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte),
                ("request_code", ctypes.c_ubyte), ("minor_code", ctypes.c_ubyte)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_ErrorEvent))


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XGetWMHints.restype = ctypes.POINTER(_WMHints)
    x.XGetWMHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_ClassHint)]
    uint = ctypes.POINTER(ctypes.c_uint)
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), uint, uint, uint, uint]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    return x


class XConnection:
    """A connection to an X display. An X error (a window or pixmap gone)
    fails the read that met it, instead of Xlib's own handler ending the
    test's process."""

    def __init__(self, display):
        self.x = _xlib()
        self.errors = []
        # Kept here: Xlib calls it for as long as the connection is open.
        self._handler = _ERROR_HANDLER(lambda _, event: self.errors.append(event.contents.error_code) or 0)
        self.x.XSetErrorHandler(self._handler)
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display %s" % display)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _checked(self, what):
        self.x.XSync(self.display, 0)
        if self.errors:
            codes, self.errors = self.errors, []
            raise AssertionError("X error %s reading %s" % (codes, what))

    def window_class(self, window):
        """WM_CLASS: (instance name, class), None if the window has none."""
        hint = _ClassHint()
        found = self.x.XGetClassHint(self.display, int(window, 0), ctypes.byref(hint))
        self._checked("the class of window %s" % window)
        if not found:
            return None
        try:
            return tuple(ctypes.string_at(p).decode() for p in (hint.res_name, hint.res_class))
        finally:
            self.x.XFree(hint.res_name)
            self.x.XFree(hint.res_class)

    def hinted_icon(self, window):
        """The icon WM_HINTS gives the window, RGBA [y][x]: opaque where
        its mask lets it show, see-through elsewhere; None if the hints
        give no icon pixmap."""
        hints = self.x.XGetWMHints(self.display, int(window, 0))
        self._checked("the WM_HINTS of window %s" % window)
        if not hints:
            return None
        try:
            flags, pixmap, mask = hints.contents.flags, hints.contents.icon_pixmap, hints.contents.icon_mask
        finally:
            self.x.XFree(hints)
        if not flags & _ICON_PIXMAP_HINT:
            return None
        pixels, depth = self._pixels(pixmap)
        # The tests' Xvfb screens are 24 bits deep, TrueColor 0xRRGGBB.
        if depth != 24:
            raise AssertionError("an icon pixmap %d bits deep" % depth)
        alpha = np.full(pixels.shape, 255, np.uint64)
        if flags & _ICON_MASK_HINT:
            bits, mask_depth = self._pixels(mask)
            if mask_depth != 1 or bits.shape != pixels.shape:
                raise AssertionError("an icon mask %d bits deep of %s, for an icon of %s"
                                     % (mask_depth, bits.shape, pixels.shape))
            alpha = bits * 255
        return np.stack([(pixels >> 16) & 255, (pixels >> 8) & 255, pixels & 255, alpha], axis=-1).astype(np.uint8)

    def _pixels(self, drawable):
        """A pixmap's pixel values [y][x], and its depth."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        self.x.XGetGeometry(self.display, drawable, root, x, y, width, height, border, depth)
        self._checked("the size of pixmap 0x%x" % drawable)
        image = self.x.XGetImage(self.display, drawable, 0, 0, width, height, _ALL_PLANES, _Z_PIXMAP)
        self._checked("the pixels of pixmap 0x%x" % drawable)
        try:
            pixels = np.array([[self.x.XGetPixel(image, column, row) for column in range(width.value)]
                               for row in range(height.value)], np.uint64)
        finally:
            self.x.XDestroyImage(image)
        return pixels, depth.value
