#!/usr/bin/env python3
"""One mDNS question, asked as a LAN client without a responder of its own would: sent straight to the
responder's address from a port other than 5353, so that the answer comes back to that port.

    mdns_query.py ADDRESS NAME TYPE     (TYPE: PTR or TXT)

Prints one line for each record of the answer: "PTR <owner> <target>" or "TXT <owner> <string>" (one
line for each string of a TXT record). Exits 1 when no answer came within 3 seconds."""
import socket
import struct
import sys

TYPES = {"PTR": 12, "TXT": 16}


def encode(name):
    return b"".join(bytes([len(label)]) + label.encode() for label in name.split(".") if label) + b"\0"


def read_name(data, at):
    labels, end = [], None
    for _ in range(128):  # a loop of compression pointers ends here
        length = data[at]
        if length == 0:
            return ".".join(labels), (end if end is not None else at + 1)
        if length & 0xC0 == 0xC0:
            if end is None:
                end = at + 2
            at = struct.unpack(">H", data[at:at + 2])[0] & 0x3FFF
            continue
        labels.append(data[at + 1:at + 1 + length].decode(errors="replace"))
        at += 1 + length
    raise ValueError("name too long")


def lines(data):
    _, _, questions, answers, authorities, additionals = struct.unpack(">HHHHHH", data[:12])
    at = 12
    for _ in range(questions):
        _, at = read_name(data, at)
        at += 4
    for _ in range(answers + authorities + additionals):
        owner, at = read_name(data, at)
        rtype, _, _, length = struct.unpack(">HHIH", data[at:at + 10])
        at += 10
        if rtype == TYPES["PTR"]:
            yield "PTR %s %s" % (owner, read_name(data, at)[0])
        elif rtype == TYPES["TXT"]:
            pos = at
            while pos < at + length:
                size = data[pos]
                yield "TXT %s %s" % (owner, data[pos + 1:pos + 1 + size].decode(errors="replace"))
                pos += 1 + size
        at += length


def main():
    address, name, qtype = sys.argv[1:4]
    question = struct.pack(">HHHHHH", 0x4C41, 0, 1, 0, 0, 0) + encode(name) + struct.pack(">HH", TYPES[qtype], 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(3)
        s.sendto(question, (address, 5353))
        try:
            data, _ = s.recvfrom(9000)
        except socket.timeout:
            return 1
    for line in lines(data):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
