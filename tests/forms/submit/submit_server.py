#!/usr/bin/env python3
"""Takes form submissions: prints its port, keeps the last request for GET /last, answers
/ok with 200, /fail with 500 and /redirect?to=X with a 302 to X."""
import http.server
import os
import sys
import threading
import urllib.parse

last = {"text": "none"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/last":
            self.reply(200, last["text"].encode("latin-1"))
            return
        last["text"] = "%s %s\n%s\n%s" % (self.command, self.path, self.headers.get("Content-Type", "-"),
                                          body.decode("latin-1"))
        if url.path.startswith("/ok"):
            self.reply(200, b"thanks")
        elif url.path == "/fail":
            self.reply(500, b"broken")
        elif url.path == "/redirect":
            self.reply(302, b"", [("Location", dict(urllib.parse.parse_qsl(url.query))["to"])])
        else:
            self.reply(404, b"no such page")

    do_GET = do_POST = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)

    def watch():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    threading.Timer(120, lambda: os._exit(0)).start()
    server.serve_forever()


main()
