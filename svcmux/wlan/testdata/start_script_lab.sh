#!/bin/sh
#wireless config script

iwpriv ra0 set WscConfMode=0 1>/dev/null 2>&1
iwpriv rai0 set WscConfMode=0 1>/dev/null 2>&1
iwpriv ra0 set WscSetupLock=0 1>/dev/null 2>&1
iwpriv rai0 set WscSetupLock=0 1>/dev/null 2>&1
route add -host 239.255.255.250 dev group1 1>/dev/null 2>&1
iwpriv ra0 set WscConfMode=6
iwpriv rai0 set WscConfMode=6
(sleep 10; brctl addif group1 ra0) &
(sleep 10; brctl addif group1 rai0) &
(sleep 10; brctl addif group1 ra1) &
(sleep 10; brctl addif group1 rai1) &
