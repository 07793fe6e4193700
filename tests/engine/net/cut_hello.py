#!/usr/bin/env python3
# Sends a session hello whose version field is cut to 127.0.0.1:<port> and waits for the
# "VX3N" datagram whose first reliable message is the refusal "malformed hello".
# Prints "ok" and exits 0 on success.
import socket
import struct
import sys

port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(5.0)
name = b"py"
hello = struct.pack("<BH", 1, 6) + bytes([len(name)]) + name + b"\x00" + b"\x00" + b"\x05" + b"0.9"
body = struct.pack("<4sHHB", b"VX3N", 6, 0, 1) + struct.pack("<HH", 0, len(hello)) + hello + b"\x00"
s.sendto(body, ("127.0.0.1", port))
while True:
    data, _ = s.recvfrom(4096)
    magic, protocol, ack, reliable = struct.unpack_from("<4sHHB", data, 0)
    if magic != b"VX3N" or protocol != 6:
        sys.exit("bad header %r" % data[:8])
    if reliable == 0:
        continue
    seq, length = struct.unpack_from("<HH", data, 9)
    message = data[13:13 + length]
    if seq != 0 or message[0] != 3:
        sys.exit("first message is not a refusal: %r" % message)
    text = message[2:2 + message[1]]
    if text != b"malformed hello":
        sys.exit("refusal %r" % text)
    print("ok")
    sys.exit(0)
