#!/usr/bin/env python3
# Searches for a lobby the way a searcher on the network does: sends a 10-byte "VX4L" search
# with its own token to 127.0.0.1:<port>, decodes the answer field by field and prints
# "port|name|description|players|capacity|open". Exits non-zero when the answer is wrong.
import socket
import struct
import sys

port = int(sys.argv[1])
token = 0x5EA2C4E1
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(5.0)
search = struct.pack("<4sBBI", b"VX4L", 1, 1, token)
assert len(search) == 10
s.sendto(search, ("127.0.0.1", port))
data, sender = s.recvfrom(4096)
if sender != ("127.0.0.1", port):
    sys.exit("answer from %r" % (sender,))
magic, version, kind, got_token, session_port = struct.unpack_from("<4sBBIH", data, 0)
if magic != b"VX4L" or version != 1 or kind != 2:
    sys.exit("bad header %r" % data[:6])
if got_token != token:
    sys.exit("token %#x, sent %#x" % (got_token, token))
pos = 12
texts = []
for limit in (32, 80):
    (n,) = struct.unpack_from("<B", data, pos)
    if n > limit:
        sys.exit("text of %d bytes" % n)
    texts.append(data[pos + 1 : pos + 1 + n].decode("utf-8"))
    pos += 1 + n
players, capacity, is_open = struct.unpack_from("<BBB", data, pos)
pos += 3
if pos != len(data):
    sys.exit("answer of %d bytes, table ends at %d" % (len(data), pos))
if is_open not in (0, 1):
    sys.exit("open byte %d" % is_open)
print("%d|%s|%s|%d|%d|%d" % (session_port, texts[0], texts[1], players, capacity, is_open))
