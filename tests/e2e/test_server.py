#!/usr/bin/env python3
"""A local web server for Quillon's end-to-end tests.

Serves on 127.0.0.1, on a free port it prints as the first line of standard
output ("port N"), until standard input closes or it is killed:

  test_server.py [--root DIR] [--auth USER:PASSWORD] [--tls CERT KEY]
                 [--delay-ms N]

Pages: files under --root; "/echo?..." answers the request line and headers
as text; "/status/NNN" answers that status; "/slow?ms=N" answers after N ms;
"/color/RRGGBB" answers a full-page HTML document of that background colour;
"/long?px=N" a page N pixels tall with a marker every 1000 px;
"/redirect?to=URL" answers 302 to URL; "/hits?path=P" answers how many requests
for P (path and query, as sent) the server got so far; "/download?name=F&bytes=N" answers N
bytes as an attachment named F; "/chunks?pad=N&parts=A,B,..." sends N "x"
bytes, then the parts as separate writes of a body that ends when the
connection closes (a marker can be split across them).

With --proxy-auth USER:PASSWORD it is also a forward proxy that asks for
those credentials (407) on requests whose target is an absolute URL, and
then answers them itself as it answers its own paths (it never connects
anywhere).
"""
import argparse
import base64
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    server_version = "QuillonTestServer/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("test-server: " + fmt % args + "\n")

    def _authorized(self):
        if not self.server.auth:
            return True
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return False
        try:
            given = base64.b64decode(header[6:]).decode("utf-8")
        except Exception:
            return False
        return given == self.server.auth

    def _send(self, status, body, content_type="text/html; charset=utf-8"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _proxy_authorized(self):
        header = self.headers.get("Proxy-Authorization", "")
        if not header.startswith("Basic "):
            return False
        try:
            given = base64.b64decode(header[6:]).decode("utf-8")
        except Exception:
            return False
        return given == self.server.proxy_auth

    def do_GET(self):
        if not self.path.startswith("/hits"):
            with self.server.hits_lock:
                self.server.hits[self.path] = self.server.hits.get(self.path, 0) + 1
        if self.server.delay:
            time.sleep(self.server.delay)
        if self.server.proxy_auth and "://" in self.path.split("?")[0]:
            if not self._proxy_authorized():
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="quillon-proxy"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            target = urllib.parse.urlparse(self.path)
            self.path = target.path + ("?" + target.query if target.query else "")
        if not self._authorized():
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="quillon-test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/hits":
            with self.server.hits_lock:
                count = self.server.hits.get(query.get("path", [""])[0], 0)
            return self._send(200, "%d\n" % count, "text/plain; charset=utf-8")
        if url.path == "/echo":
            lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
            return self._send(200, "\n".join(lines) + "\n", "text/plain; charset=utf-8")
        if url.path.startswith("/status/"):
            code = int(url.path.split("/")[2])
            return self._send(code, "<html><body>status %d</body></html>" % code)
        if url.path == "/slow":
            time.sleep(int(query.get("ms", ["1000"])[0]) / 1000.0)
            return self._send(200, "<html><body>slow</body></html>")
        if url.path.startswith("/color/"):
            color = url.path.split("/")[2][:6]
            return self._send(
                200,
                "<!doctype html><html><head><title>color %s</title><style>"
                "html,body{margin:0;height:100%%;background:#%s}</style></head>"
                "<body></body></html>" % (color, color))
        if url.path == "/long":
            px = int(query.get("px", ["5000"])[0])
            markers = "".join(
                '<div style="position:absolute;top:%dpx">marker %d</div>' % (y, y)
                for y in range(0, px, 1000))
            return self._send(
                200,
                "<!doctype html><html><head><title>long</title></head>"
                '<body style="margin:0;height:%dpx">%s</body></html>' % (px, markers))
        if url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path == "/download":
            name = query.get("name", ["file.bin"])[0]
            size = int(query.get("bytes", ["1000"])[0])
            data = bytes(i % 251 for i in range(size))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)
            return
        if url.path == "/chunks":
            parts = query.get("parts", [""])[0].split(",")
            pad = int(query.get("pad", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            if self.command != "HEAD":
                self.wfile.write(b"x" * pad)
                for part in parts:
                    self.wfile.write(part.encode("utf-8"))
                    self.wfile.flush()
                    time.sleep(0.02)
            return
        return super().do_GET()

    do_HEAD = do_GET


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.getcwd())
    parser.add_argument("--auth", default="")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--proxy-auth", default="")
    args = parser.parse_args()

    os.chdir(args.root)
    server = Server(("127.0.0.1", args.port), Handler)
    server.auth = args.auth
    server.delay = args.delay_ms / 1000.0
    server.verbose = args.verbose
    server.proxy_auth = args.proxy_auth
    server.hits = {}
    server.hits_lock = threading.Lock()
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends with its parent: when standard input closes.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
