# The update servers on the lab's ISP host, for the updaters' scenarios and benchmarks (sourced after
# lab/lib/scenario.sh): lighttpd serves HTTPS on 100.64.0.1:443 with a certificate of a lab CA made at
# run time, from the files under $update_www, which the ISP's plain HTTP server (port 80) serves too. The CA's bundle is put in the
# router at $update_ca_bundle, the path the updaters' CA setting names; the certificate is for
# updates.isp.lab (the ISP's DNS answers every isp.lab name with its address) and for 100.64.0.1.

update_www=$LAB_RUN/isp/www
update_ca_bundle=/etc/update_ca.pem
update_dir=$LAB_RUN/isp/update_servers

# Makes the lab CA and the server's certificate, installs the bundle in the router and starts the
# server; returns once it answers.
update_servers_start() {
    mkdir -p "$update_www" "$update_dir"
    update_make_certificates
    router sh -c 'cat >"$1"' - "$update_ca_bundle" <"$update_dir/ca.pem" || fail "the CA bundle is not in the router"
    update_write_configs
    update_https_start
}

update_make_certificates() {
    local d=$update_dir
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lab update CA" -keyout "$d/ca-key.pem" \
        -out "$d/ca.pem" >/dev/null 2>&1 || fail "openssl could not make the lab CA"
    openssl req -newkey rsa:2048 -nodes -subj /CN=updates.isp.lab -keyout "$d/server-key.pem" \
        -out "$d/server.csr" >/dev/null 2>&1 || fail "openssl could not make the server's request"
    printf 'subjectAltName=DNS:updates.isp.lab,IP:100.64.0.1\n' >"$d/server.ext"
    openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca-key.pem" -CAcreateserial -days 2 \
        -extfile "$d/server.ext" -out "$d/server.pem" >/dev/null 2>&1 || fail "openssl could not sign the server's certificate"
}

update_write_configs() {
    local d=$update_dir
    cat >"$d/lighttpd.conf" <<CONF
server.modules = ("mod_openssl")
server.document-root = "$update_www"
server.bind = "100.64.0.1"
server.port = 443
server.pid-file = "$d/lighttpd.pid"
server.errorlog = "$d/lighttpd.log"
ssl.engine = "enable"
ssl.pemfile = "$d/server.pem"
ssl.privkey = "$d/server-key.pem"
CONF
}

update_https_start() {
    on isp lighttpd -f "$update_dir/lighttpd.conf" || fail "lighttpd did not start"
    wait_until 30 "the HTTPS server listens" update_listens 443
}

# HTTPS refused: the server goes away, so a connection to port 443 is refused.
update_https_stop() {
    on isp sh -c 'kill "$(cat "$1")"' - "$update_dir/lighttpd.pid"
    wait_until 30 "the HTTPS server is gone" update_https_gone
}
update_https_gone() { ! update_listens 443; }

update_listens() { on isp sh -c 'ss -ltnH "sport = :$1" | grep -q .' - "$1"; }

