#!/bin/sh
# The cloud-storage control script stands outside the system: the lab's notes its request in the
# stand-in log and keeps the body it read (which holds the owner's password) in a file of its own.
echo "ombrel_control.cgi PATH_INFO=$PATH_INFO REQUEST_METHOD=$REQUEST_METHOD" >>/lab/log/standins
cat >/lab/state/ombrel_control.body
