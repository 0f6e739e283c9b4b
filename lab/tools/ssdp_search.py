#!/usr/bin/env python3
"""One SSDP search, as a LAN client's media player sends it: an M-SEARCH for a search target to the
SSDP multicast group, leaving by the interface that holds the given local address.

    ssdp_search.py LOCAL_ADDRESS TARGET     (e.g. urn:schemas-upnp-org:device:MediaServer:1)

Prints the LOCATION of each answer, one a line. Exits 1 when none came within 3 seconds."""
import socket
import sys
import time

GROUP = ("239.255.255.250", 1900)


def main():
    local, target = sys.argv[1], sys.argv[2]
    request = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
               f"MX: 1\r\nST: {target}\r\n\r\n").encode()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(local))
    sock.bind((local, 0))
    sock.sendto(request, GROUP)
    locations, deadline = set(), time.monotonic() + 3
    while time.monotonic() < deadline:
        sock.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            data, _ = sock.recvfrom(4096)
        except socket.timeout:
            break
        for line in data.decode(errors="replace").split("\r\n"):
            name, _, value = line.partition(":")
            if name.strip().lower() == "location":
                locations.add(value.strip())
    for location in sorted(locations):
        print(location)
    return 0 if locations else 1


if __name__ == "__main__":
    sys.exit(main())
