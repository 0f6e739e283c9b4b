#!/bin/sh
# The cloud agents' environment script stands outside the system: the lab's notes that it ran.
echo "env_nvram.sh $*" >>/lab/log/standins
