// The HTTPS block page: while the traffic meter blocks the Internet or has a watermark set, a web
// server on TCP port 443 answers HTTPS with the web interface (and so with the meter's pages). It runs
// as /var/httpshj_httpd so that killall ends exactly it.
#pragma once

int start_httpshjhttpd();
int stop_httpshjhttpd();
// 1 when something listens on TCP port 443, else 0.
int port_443_busy();
