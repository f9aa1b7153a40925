"""A pointer for a wlroots compositor (sway) that has no pointer device:
one made through its virtual-pointer protocol (zwlr_virtual_pointer_v1),
the Wayland wire protocol spoken here directly. Run as a program, on the
compositor's WAYLAND_DISPLAY; it reads commands a line each and answers
each with "ok" once the compositor has taken it:

    move DX DY      the pointer moved by DX, DY
    to X Y W H      the pointer put at X, Y of an output W x H
    press           the left button down
    release         and up

The pointer lasts as long as the program: a program that has just been
told of a new pointer misses what it does at first.
"""
import os
import socket
import struct
import sys
import time

DISPLAY, REGISTRY, DONE, MANAGER, SEAT, POINTER = 1, 2, 3, 4, 5, 6
BUTTON_LEFT = 0x110   # the kernel's number for it
# The protocol's requests used here, by their numbers.
GET_REGISTRY, SYNC, BIND, CREATE_VIRTUAL_POINTER = 1, 0, 0, 0
MOTION, MOTION_ABSOLUTE, BUTTON, FRAME = 0, 1, 2, 4


def message(target, opcode, payload=b""):
    return struct.pack("=II", target, (8 + len(payload)) << 16 | opcode) + payload


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def fixed(value):
    return struct.pack("=i", round(value * 256))


class Connection:
    def __init__(self):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
        self.data = b""
        self.globals = {}

    def events(self):
        """The events that come, (object, opcode, body), for ever."""
        while True:
            while len(self.data) >= 8:
                target, word = struct.unpack("=II", self.data[:8])
                size = word >> 16
                if len(self.data) < size:
                    break
                body, self.data = self.data[8:size], self.data[size:]
                yield target, word & 0xffff, body
            chunk = self.socket.recv(4096)
            if not chunk:
                sys.exit("the compositor ended the connection")
            self.data += chunk

    def round_trip(self, requests=b""):
        """Sends requests, and reads events until the compositor has
        answered all of them; the globals it names are kept."""
        self.socket.sendall(requests + message(DISPLAY, SYNC, struct.pack("=I", DONE)))
        for target, opcode, body in self.events():
            if target == DISPLAY and opcode == 0:
                sys.exit("the compositor found a protocol error")
            if target == REGISTRY and opcode == 0:
                name, length = struct.unpack("=II", body[:8])
                interface = body[8:8 + length - 1].decode()
                version, = struct.unpack("=I", body[8 + length + (-length % 4):][:4])
                self.globals[interface] = name
            if target == DONE:
                return

    def bind(self, interface, version, new):
        return message(REGISTRY, BIND, struct.pack("=I", self.globals[interface]) + string(interface)
                       + struct.pack("=II", version, new))


def main():
    connection = Connection()
    connection.round_trip(message(DISPLAY, GET_REGISTRY, struct.pack("=I", REGISTRY)))
    if "zwlr_virtual_pointer_manager_v1" not in connection.globals:
        sys.exit("this compositor makes no virtual pointer")
    connection.round_trip(connection.bind("zwlr_virtual_pointer_manager_v1", 1, MANAGER)
                          + connection.bind("wl_seat", 1, SEAT)
                          + message(MANAGER, CREATE_VIRTUAL_POINTER, struct.pack("=II", SEAT, POINTER)))
    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        at = struct.pack("=I", int(time.monotonic() * 1000) & 0xffffffff)
        if words[0] == "move":
            event = message(POINTER, MOTION, at + fixed(float(words[1])) + fixed(float(words[2])))
        elif words[0] == "to":
            event = message(POINTER, MOTION_ABSOLUTE, at + struct.pack("=IIII", *map(int, words[1:5])))
        else:
            event = message(POINTER, BUTTON, at + struct.pack("=II", BUTTON_LEFT, words[0] == "press"))
        connection.round_trip(event + message(POINTER, FRAME))
        print("ok", flush=True)


if __name__ == "__main__":
    main()
