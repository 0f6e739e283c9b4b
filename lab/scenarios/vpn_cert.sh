# The boot's OpenVPN certificate check with Debian's openssl: a client certificate valid from 2016
# sends the users to the notice and waits until they agree, then a new set signed by a new CA is in
# the certificate partition and the OpenVPN preparation puts it in place; a 2018 SHA-256 certificate
# changes nothing, and with the factory marker set nothing is touched.

needs_applets_and_configuration rc_openvpn

partition=/var/vendor/dev/mtdblock25
# certificate YEAR: a self-signed SHA-256 certificate valid from March 1st of the year, on stdout.
certificate() {
    python3 - "$1" <<'PY'
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "lab-client")])
start = datetime.datetime(int(sys.argv[1]), 3, 1)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(1).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=3650))
        .sign(key, hashes.SHA256()))
sys.stdout.write(cert.public_bytes(serialization.Encoding.PEM).decode())
PY
}
place_certificate() {
    router mkdir -p /tmp/openvpn
    certificate "$1" | router sh -c 'cat >/tmp/openvpn/client.crt'
}
hijack_is() { [ "$(router nvram get openvpn_hijack)" = "$1" ]; }
no_vpncertgen() { ! router pidof vpncertgen >/dev/null; }
partition_sum() { router md5sum "$partition" 2>/dev/null; }

step "the boot's own check stopped; the VPN server on, a client certificate from 2016"
router killall vpncertgen >/dev/null 2>&1
wait_until 30 "no check runs" no_vpncertgen
router nvram set openvpn_enable=1 >/dev/null
router nvram set openvpn_hijack=0 >/dev/null
place_certificate 2016

step "vpncertgen: the notice, then the wait for the users' agreement"
router /usr/sbin/vpncertgen >/dev/null 2>&1 &
check=$!
wait_until 60 "the users are sent to the notice" hijack_is 1
wait_until 60 "it waits for their agreement" grep -q 'wait agree!' "$LAB_RUN/console.log"
expect_match "the DNS hijack restarted" 'rc dnshj restart' "$(command_log)"
expect_status "the renewal marker exists" 0 router test -e /tmp/vpn_on_updating
expect_status "it still waits" 0 router pidof vpncertgen
router nvram set openvpn_hijack=0 >/dev/null
wait_until 120 "after the agreement it ends" no_vpncertgen
wait "$check"
expect_status "the marker is gone" 1 router test -e /tmp/vpn_on_updating
expect_match "the partition holds the new set" '^# openvpn certificate set$' "$(router head -n 1 "$partition")"
expect_match "and OpenVPN was prepared and restarted" 'rc openvpn restart' "$(command_log)"

step "rc openvpn prepare puts the new set in place"
router rc openvpn prepare >/dev/null 2>&1
router cat /tmp/openvpn/ca.crt >"$LAB_RUN/ca.crt"
router cat /tmp/openvpn/client.crt >"$LAB_RUN/client.crt"
expect_match "openssl verify accepts the client certificate" 'client.crt: OK' \
    "$(openssl verify -CAfile "$LAB_RUN/ca.crt" "$LAB_RUN/client.crt" 2>&1)"
expect_match "it is valid from this year" "notBefore=.* $(date -u +%Y) GMT" "$(openssl x509 -in "$LAB_RUN/client.crt" -noout -dates)"
expect_match "signed with SHA-256" 'Signature Algorithm: sha256WithRSAEncryption' \
    "$(openssl x509 -in "$LAB_RUN/client.crt" -noout -text)"
expect_eq "the client key is the owner's only" "600" "$(router stat -c %a /tmp/openvpn/client.key)"

step "a 2018 SHA-256 certificate changes nothing"
place_certificate 2018
before=$(partition_sum)
router /usr/sbin/vpncertgen >/dev/null 2>&1
expect_match "it says so" 'openvpn cert correct, no need update' "$(console_log)"
expect_eq "the partition is as it was" "$before" "$(partition_sum)"

step "with the factory marker set nothing is touched"
router factorycmd set magic on >/dev/null
place_certificate 2016
router /usr/sbin/vpncertgen >/dev/null 2>&1
expect_match "it says why" 'not try update the openvpn cert since device will be assigned the cert in factory' \
    "$(console_log)"
expect_eq "the partition is as it was" "$before" "$(partition_sum)"
cannot_show "the clock set from /etc/svn.info: the router shares the host's clock, which is past 2017"
