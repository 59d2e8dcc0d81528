#!/usr/bin/env python3
"""Pages with links to PDFs for the browser's tests: prints its port, serves until stdin closes or
120 seconds pass. The PDF served is the file named by BROWSER_TEST_PDF; every request path is
kept and answered by GET /__requests."""
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

PDF = open(os.environ["BROWSER_TEST_PDF"], "rb").read()
REQUESTS = []

INDEX = b"""<html><head><title>Downloads</title></head><body>
<h1>Documents to fetch</h1><p>Choose a file below.</p>
<ul>
<li><a href="/files/report.pdf">Report</a></li>
<li><a href="/files/UPPER.PDF">Upper case</a></li>
<li><a href="/moved.pdf">Moved</a></li>
<li><a href="/go">Behind a redirect</a></li>
<li><a href="/files/missing.pdf">Missing</a></li>
<li><a href="/files/notpdf.pdf">Not a PDF</a></li>
<li><a href="file:///etc/passwd">Password file</a></li>
<li><a href="ftp://127.0.0.1/x.pdf">FTP</a></li>
<li><a href="/to-file">Redirect to a file</a></li>
<li><a href="/files/..%2F..%2Fevil.pdf">Evil</a></li>
<li><a href="/files/%2e%2e%2fx.pdf">Dots</a></li>
<li><a href="/files/a%00b.pdf">Nul</a></li>
<li><a href="/files/file.pdf?x=1">With a query</a></li>
<li><a href="/files/slow.pdf">Slow</a></li>
<li><a href="/page2">Second page</a></li>
</ul></body></html>"""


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

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__requests":
            return self.reply(200, "\n".join(REQUESTS).encode(), [("Content-Type", "text/plain")])
        REQUESTS.append(self.path)
        html = [("Content-Type", "text/html; charset=utf-8")]
        if url.path in ("/", "/index.html"):
            self.reply(200, INDEX, html)
        elif url.path == "/page2":
            self.reply(200, b"<title>Second</title><p>Nothing to fetch here.</p><a href='/'>Back home</a>", html)
        elif url.path == "/moved.pdf":
            self.reply(302, b"", [("Location", "/files/target.pdf")])
        elif url.path == "/go":
            self.reply(302, b"", [("Location", "/files/behind.pdf")])
        elif url.path == "/to-file":
            self.reply(302, b"", [("Location", "file:///etc/passwd")])
        elif url.path == "/files/missing.pdf":
            self.reply(404, b"<title>Not found</title><p>no such file</p>", html)
        elif url.path == "/files/notpdf.pdf":
            self.reply(200, b"this is not a PDF", [("Content-Type", "application/pdf")])
        elif url.path == "/files/file.pdf" and url.query:
            self.reply(200, b"<title>Query page</title><p>A page, not a file.</p>", html)
        elif url.path == "/files/slow.pdf":
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(PDF[:1024])
                    self.wfile.flush()
                    time.sleep(0.02)
            except (BrokenPipeError, ConnectionResetError):
                return
        elif url.path.startswith("/files/") and url.path.lower().endswith(".pdf"):
            self.reply(200, PDF, [("Content-Type", "application/pdf")])
        else:
            self.reply(404, b"<title>Not found</title>", html)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = threading.Timer(120, lambda: os._exit(0))
    deadline.daemon = True
    deadline.start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
