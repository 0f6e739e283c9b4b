# The update servers on the lab's ISP host, for the updaters' scenarios and benchmarks (sourced after
# lab/lib/scenario.sh): lighttpd serves HTTPS on 100.64.0.1:443 with a certificate of a lab CA made at
# run time, from the files under $update_www, which the ISP's plain HTTP server (port 80) serves too. The CA's bundle is put in the
# router at $update_ca_bundle, the path the updaters' CA setting names; the certificate is for
# updates.isp.lab (the ISP's DNS answers every isp.lab name with its address) and for 100.64.0.1.
# An attacker's forms of the same server: on 443 a path with a file or folder name ending in
# "-redirect" (before its extension or its slash) answers with a redirect to the same path over plain
# HTTP, and one ending in "-elsewhere" with a redirect to the path without it on
# https://updates.isp.lab/ (the same server under another name of its certificate: verified, but not
# the server the router asked); on $update_self_signed_port the same files come with a self-signed
# certificate of the same names.

update_www=$LAB_RUN/isp/www
update_ca_bundle=/etc/update_ca.pem
update_dir=$LAB_RUN/isp/update_servers
update_self_signed_port=8443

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
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=updates.isp.lab -addext \
        "subjectAltName=DNS:updates.isp.lab,IP:100.64.0.1" -keyout "$d/self-key.pem" -out "$d/self.pem" \
        >/dev/null 2>&1 || fail "openssl could not make the self-signed certificate"
}

update_write_configs() {
    local d=$update_dir
    cat >"$d/lighttpd.conf" <<CONF
server.modules = ("mod_openssl", "mod_redirect")
server.document-root = "$update_www"
server.bind = "100.64.0.1"
server.port = 443
server.pid-file = "$d/lighttpd.pid"
server.errorlog = "$d/lighttpd.log"
# A scenario rewrites a published file within the second it was last served: no cached size.
server.stat-cache-engine = "disable"
ssl.engine = "enable"
ssl.pemfile = "$d/server.pem"
ssl.privkey = "$d/server-key.pem"
url.redirect = ("^/(.*-redirect[./].*)\$" => "http://100.64.0.1/\$1",
                "^/(.*)-elsewhere([./].*)\$" => "https://updates.isp.lab/\$1\$2")
\$SERVER["socket"] == "100.64.0.1:$update_self_signed_port" {
    ssl.engine = "enable"
    ssl.pemfile = "$d/self.pem"
    ssl.privkey = "$d/self-key.pem"
}
CONF
}

update_https_start() {
    on isp lighttpd -f "$update_dir/lighttpd.conf" || fail "lighttpd did not start"
    wait_until 30 "the HTTPS server listens" update_listens 443
    wait_until 30 "the self-signed HTTPS server listens" update_listens "$update_self_signed_port"
}

# HTTPS refused: the server goes away, so a connection to port 443 is refused.
update_https_stop() {
    on isp sh -c 'kill "$(cat "$1")"' - "$update_dir/lighttpd.pid"
    wait_until 30 "the HTTPS server is gone" update_https_gone
}
update_https_gone() { ! update_listens 443; }

update_listens() { on isp sh -c 'ss -ltnH "sport = :$1" | grep -q .' - "$1"; }

# What a folder of the router holds: every entry with its type, mode and size, and every file's md5.
router_tree() {
    router sh -c 'cd "$1" 2>/dev/null || exit 0; find . | sort | while read -r e; do
        stat -c "%n %F %a %s" "$e"; done; find . -type f | sort | xargs -r md5sum' - "$1"
}


# The analytics engine the HTTPS server publishes for agentupd (scenario engine_update and its
# benchmark): a logging stand-in of the engine and its companion, zipped and sealed with 3DES under
# the lab's key, which the router keeps in its root-only key file. Its fileinfo.txt names it with the
# md5 given to engine_publish.
engine_key=lab-engine-key-012345678
engine_file=engine-V1.2.3.4.bin
engine_served=$update_www/sw-apps/router-analytics/r7320

engine_prepare() {
    local work=$update_dir/engine hex_key
    mkdir -p "$engine_served" "$work"
    cat >"$work/VQR_sys_monitor" <<'ENGINE'
#!/bin/sh
# The analytics engine stands outside the system: it tells its version, or notes its start and stays.
[ "$1" = -V ] && { echo V1.2.3.4; exit 0; }
echo "VQR_sys_monitor V1.2.3.4 $*" >>/lab/log/standins
while :; do sleep 60; done
ENGINE
    printf '#!/bin/sh\nexit 0\n' >"$work/Quorvel_aws_iot_app"
    chmod 755 "$work/VQR_sys_monitor" "$work/Quorvel_aws_iot_app"
    (cd "$work" && zip -q -j engine.zip VQR_sys_monitor Quorvel_aws_iot_app) || fail "zip could not pack the engine"
    hex_key=$(printf %s "$engine_key" | od -An -tx1 | tr -d ' \n')
    openssl enc -des-ede3 -nosalt -K "$hex_key" -in "$work/engine.zip" -out "$engine_served/$engine_file" ||
        fail "openssl could not seal the engine"
    engine_md5=$(md5sum <"$engine_served/$engine_file" | cut -c1-32)
    router sh -c 'umask 077 && printf "%s\n" "$1" >/etc/pkgunseal.key' - "$engine_key"
    router sh -c 'printf "analytics_https=100.64.0.1\nanalytics_ftp=100.64.0.1\nca_bundle=%s\n" "$1" >/etc/agents.conf' \
        - "$update_ca_bundle"
    router sh -c 'mkdir -p /tmp/RWFS && chmod 755 /tmp/RWFS'
    local setting
    for setting in product_name=R7320 config_state=s VQR_updaterInternal=1440 tc_ra_enable_2=N \
        VQR_disableSysMonitor=0; do
        router nvram set "$setting" >/dev/null
    done
}
engine_publish() { printf 'file=%s\nmd5=%s\n' "$engine_file" "$1" >"$engine_served/fileinfo.txt"; }
engine_runs() { standin_log | grep -qx 'VQR_sys_monitor V1.2.3.4 --use_rwfs'; }
agentupd_gone() { [ "$(processes_named agentupd)" = 0 ]; }
# A cycle runs at run time 0, the first one and each one SIGUSR1 asks for (the interval is a day):
# the minute's line after it tells it ended; the ticks between cycles count other minutes.
agentupd_cycles_ended() { [ "$(console_log | grep -c '^VQR: Monitor going to sleep 60s\.\.\.Total run time is 0min$')" -ge "$1" ]; }
