#!/usr/bin/env python3
# Plays the other end of a session connection: sends a hand-built peer datagram carrying
# reliable messages 0 and 1 to 127.0.0.1:<port>, then waits for the datagram that
# acknowledges both and checks its layout. Prints "ok" and exits 0 on success.
import socket
import struct
import sys

port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(5.0)
messages = [b"\x41first", b"\x42second!"]
body = struct.pack("<4sHHB", b"VX3N", 6, 0, len(messages))
for seq, m in enumerate(messages):
    body += struct.pack("<HH", seq, len(m)) + m
body += struct.pack("<B", 0)
s.sendto(body, ("127.0.0.1", port))
while True:
    data, _ = s.recvfrom(4096)
    if len(data) < 9:
        sys.exit("short datagram")
    magic, protocol, ack, reliable = struct.unpack_from("<4sHHB", data, 0)
    if magic != b"VX3N" or protocol != 6:
        sys.exit("bad header %r" % data[:8])
    pos = 9
    for _ in range(reliable):
        seq, length = struct.unpack_from("<HH", data, pos)
        pos += 4 + length
    (unreliable,) = struct.unpack_from("<B", data, pos)
    pos += 1
    for _ in range(unreliable):
        (length,) = struct.unpack_from("<H", data, pos)
        pos += 2 + length
    if pos != len(data):
        sys.exit("datagram of %d bytes, layout ends at %d" % (len(data), pos))
    if ack == 2:
        print("ok")
        sys.exit(0)
