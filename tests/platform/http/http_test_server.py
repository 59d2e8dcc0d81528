#!/usr/bin/env python3
"""A small HTTP server for the client's tests: prints its port, serves until stdin closes or
60 seconds pass."""
import email.parser
import email.policy
import hashlib
import http.server
import os
import sys
import threading
import time
import urllib.parse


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
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        body = self.read_body()
        if url.path == "/hello":
            self.reply(200, b"hello", [("X-Test", "yes")])
        elif url.path.startswith("/status/"):
            code = int(url.path.split("/")[2])
            self.reply(code, b"" if code == 204 else ("status %d" % code).encode())
        elif url.path == "/redirect":
            self.reply(int(query.get("code", "302")), b"moved", [("Location", query["to"])])
        elif url.path == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif url.path == "/echo":
            text = "method=%s\nauth=%s\nbody=%s\n" % (
                self.command, self.headers.get("Authorization", "-"), body.decode("latin-1"))
            self.reply(200, text.encode("latin-1"))
        elif url.path == "/bytes":
            n = int(query["n"])
            self.reply(200, bytes(i % 251 for i in range(n)))
        elif url.path == "/slow":
            # Streams forever in small pieces until the client goes away.
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x" * 1024)
                    self.wfile.flush()
                    time.sleep(0.01)
            except (BrokenPipeError, ConnectionResetError):
                return
        elif url.path == "/sleep":
            time.sleep(float(query.get("s", "5")))
            self.reply(200, b"late")
        elif url.path == "/upload":
            message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
                b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
            lines = []
            for part in message.iter_parts():
                data = part.get_payload(decode=True)
                lines.append("%s|%s|%s|%s" % (part.get_param("name", header="content-disposition"),
                                              part.get_filename() or "", part.get_content_type(),
                                              hashlib.sha256(data).hexdigest()))
            self.reply(200, "\n".join(lines).encode())
        else:
            self.reply(404, b"no such page")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)

    def watch():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    threading.Timer(60, lambda: os._exit(0)).start()
    server.serve_forever()


main()
