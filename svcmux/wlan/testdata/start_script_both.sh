#!/bin/sh
#wireless config script

brctl addif group1 wds0
ifconfig wds0 up
brctl addif group1 wds1
ifconfig wds1 up
/usr/bin/killall rtinicapd 
/usr/sbin/rtinicapd
iwpriv ra0 set WscConfMode=0 1>/dev/null 2>&1
iwpriv rai0 set WscConfMode=0 1>/dev/null 2>&1
iwpriv ra0 set WscSetupLock=0 1>/dev/null 2>&1
iwpriv rai0 set WscSetupLock=0 1>/dev/null 2>&1
iwpriv ra0 set WscMaxPinAttack=5 1>/dev/null 2>&1
iwpriv rai0 set WscMaxPinAttack=5 1>/dev/null 2>&1
route add -host 239.255.255.250 dev group1 1>/dev/null 2>&1
iwpriv ra0 set WscConfMode=7
iwpriv ra0 set WscConfStatus=1
iwpriv rai0 set WscConfMode=7
iwpriv rai0 set WscConfStatus=1
miniupnpd_wsc -m 1 -I ra0 -P /var/run/miniupnpd.ra0 -i eth3 -a 192.168.1.1 -n 7777 -u {uuid}
(sleep 10; brctl addif group1 ra0) &
(sleep 10; brctl addif group1 rai0) &
(sleep 10; brctl addif group1 ra1) &
(sleep 10; brctl addif group1 rai1) &
(sleep 7;
/sbin/iwpriv ra0 set BndStrgCndPriority="1;3;5;6;7"; 
/sbin/iwpriv ra0 set BndStrgCndChk=0x1fa; 
/sbin/iwpriv ra0 set BndStrgBssIdx="1"; 
/sbin/iwpriv rai0 set BndStrgBssIdx="1"; 
/sbin/iwpriv ra0 set BndStrg2GCheckTime=10; 
/sbin/iwpriv rai0 set BndStrg2GCheckTime=10; 
/sbin/iwpriv ra0 set BndStrg5GCheckTime=10; 
/sbin/iwpriv rai0 set BndStrg5GCheckTime=10)& 
