"""What the four fake cloud servers share: an in-memory tree, OAuth 2 with PKCE, a record of
every request, faults injected on demand, and file bodies served with or without trouble.

Control requests (not recorded) go to POST /__control with a JSON command:
  {"op": "add", "path": "/A/b.pdf", "folder": false, "size": N | "text": "..."}  -> {"id": ...}
  {"op": "bulk", "folder": "/A", "count": N} -> N small files "file-0000.pdf"... in /A
  {"op": "file", "path": "/A/b.pdf"} -> {"id", "size", "sha256"} or {} when missing
  {"op": "children", "path": "/A"} -> {"names": [...]}
  {"op": "remove", "path": "/A/b.pdf"} -> {"removed": true | false}, as another client deleting it
  {"op": "fault", "match": "substring of the path", "kind": "...", "arg": ..., "times": 1}
  {"op": "requests"} -> {"requests": [...]};  {"op": "secrets"} -> every token issued and the secret
  {"op": "grant"} -> a token answer, as after a sign-in
  {"op": "expire"} -> the access tokens issued so far are refused from now on
  {"op": "release"} -> the requests held by "hold" go on
Fault kinds: a status number ("401", "403", "404", "409", "500"), "slow", "chunked", "drop",
"huge" (a 10 GB length announced), "endless", "redirect" (arg: the address), "body" (arg: the
answer sent with status 200), "hold" (answered as usual once released).
"""
import base64
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return json.load(f)


PATTERN = bytes(range(251)) * ((1 << 20) // 251 + 2)


def pattern_bytes(offset, length):
    """The generated content of a file: byte i is i % 251."""
    out = bytearray()
    while len(out) < length:
        start = (offset + len(out)) % 251
        take = min(length - len(out), len(PATTERN) - start - 251)
        out += PATTERN[start: start + take]
    return bytes(out)


class Node:
    def __init__(self, node_id, name, parent, folder, data=None, size=0):
        self.id, self.name, self.parent, self.folder = node_id, name, parent, folder
        self.data = data  # bytes, or None for generated content of `size` bytes
        self.size = len(data) if data is not None else size

    def read(self, offset, length):
        if self.data is not None:
            return self.data[offset: offset + length]
        return pattern_bytes(offset, max(0, min(length, self.size - offset)))

    def sha256(self):
        h = hashlib.sha256()
        for off in range(0, self.size, 1 << 20):
            h.update(self.read(off, 1 << 20))
        return h.hexdigest()


class State:
    def __init__(self, root_id, client_id, client_secret):
        self.lock = threading.RLock()
        self.root_id = root_id
        self.nodes = {root_id: Node(root_id, "", None, True)}
        self.counter = 1000
        self.requests = []
        self.faults = []
        self.released = threading.Event()
        self.codes = {}
        self.access = set()
        self.refused = set()
        self.refresh = set()
        self.client_id, self.client_secret = client_id, client_secret

    def new_id(self):
        with self.lock:
            self.counter += 1
            return str(self.counter)

    def children(self, node_id):
        return sorted((n for n in self.nodes.values() if n.parent == node_id), key=lambda n: n.name)

    def child_named(self, node_id, name):
        for n in self.nodes.values():
            if n.parent == node_id and n.name == name:
                return n
        return None

    def find(self, path):
        node = self.nodes[self.root_id]
        for part in [p for p in path.split("/") if p]:
            node = self.child_named(node.id, part)
            if node is None:
                return None
        return node

    def path_of(self, node):
        parts = []
        while node is not None and node.parent is not None:
            parts.append(node.name)
            node = self.nodes.get(node.parent)
        return "/" + "/".join(reversed(parts))

    def add(self, parent_id, name, folder, data=None, size=0, node_id=None):
        node = Node(node_id or self.new_id(), name, parent_id, folder, data, size)
        self.nodes[node.id] = node
        return node

    def remove(self, node):
        for child in self.children(node.id):
            self.remove(child)
        self.nodes.pop(node.id, None)

    def take_fault(self, path):
        with self.lock:
            for fault in self.faults:
                if fault["match"] in path and fault.get("times", 1) > 0:
                    fault["times"] = fault.get("times", 1) - 1
                    return fault
        return None


class BaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None  # set by serve()
    authorize_path = "/oauth2/authorize"
    token_path = "/oauth2/token"
    secret_required = False
    # Paths that take no Authorization header (the pre-authorised download addresses).
    open_prefixes = ("/__dl/",)

    def log_message(self, *args):
        pass

    # --- plumbing
    def reply(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return bytes(data)
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def query(self):
        return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))

    def route(self):
        return urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body[:4096].decode("latin-1") if body else ""}
        with self.state.lock:
            self.state.requests.append(entry)

    def error(self, status, message):
        self.reply(status, self.error_body(status, message))

    def error_body(self, status, message):
        return {"error": {"code": status, "message": message}}

    def bearer_ok(self):
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else ""
        with self.state.lock:
            return token in self.state.access and token not in self.state.refused

    # --- dispatch
    def handle_any(self):
        path = self.route()
        if path == "/__control":
            return self.control(json.loads(self.read_body() or b"{}"))
        body = b"" if self.is_upload(path) else self.read_body()
        self.record(body)
        fault = self.state.take_fault(self.path)
        if fault and fault["kind"] == "hold":
            self.state.released.wait(120)
            fault = None
        if path == self.authorize_path and not fault:
            return self.authorize()
        if path == self.token_path and not fault:
            return self.token(body)
        if fault and fault["kind"].isdigit():
            return self.error(int(fault["kind"]), "injected failure")
        if fault and fault["kind"] == "redirect":
            return self.reply(302, b"", headers=[("Location", fault["arg"])])
        if fault and fault["kind"] == "body":
            return self.reply(200, fault["arg"])
        if not path.startswith(self.open_prefixes) and not self.bearer_ok():
            return self.error(401, "invalid or expired access token")
        if path.startswith("/__dl/"):
            node = self.state.nodes.get(path[len("/__dl/"):])
            return self.send_file(node, fault) if node and not node.folder else self.error(404, "not found")
        self.fault = fault
        self.api(path, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def is_upload(self, path):
        return False

    def control(self, command):
        s = self.state
        op = command.get("op")
        with s.lock:
            if op == "add":
                parts = [p for p in command["path"].split("/") if p]
                parent = s.nodes[s.root_id]
                for part in parts[:-1]:
                    parent = s.child_named(parent.id, part) or s.add(parent.id, part, True)
                name = command.get("name", parts[-1] if parts else "")
                if command.get("folder"):
                    node = s.add(parent.id, name, True)
                elif "text" in command:
                    node = s.add(parent.id, name, False, data=command["text"].encode("utf-8", "surrogatepass"))
                else:
                    node = s.add(parent.id, name, False, size=int(command.get("size", 0)))
                return self.reply(200, {"id": node.id})
            if op == "bulk":
                parent = s.find(command["folder"]) or s.add(s.root_id, command["folder"].strip("/"), True)
                for i in range(int(command["count"])):
                    s.add(parent.id, "file-%04d.%s" % (i, command.get("ext", "pdf")), False, data=b"%PDF-1.4\n")
                return self.reply(200, {"id": parent.id})
            if op == "file":
                node = s.find(command["path"])
                if not node:
                    return self.reply(200, {})
                return self.reply(200, {"id": node.id, "size": node.size, "sha256": node.sha256()})
            if op == "children":
                node = s.find(command["path"])
                return self.reply(200, {"names": [n.name for n in s.children(node.id)] if node else []})
            if op == "remove":
                node = s.find(command["path"])
                if node and node.id != s.root_id:
                    s.remove(node)
                return self.reply(200, {"removed": bool(node and node.id != s.root_id)})
            if op == "fault":
                s.faults.append(dict(command, times=command.get("times", 1)))
                return self.reply(200, {})
            if op == "requests":
                return self.reply(200, {"requests": s.requests})
            if op == "secrets":
                return self.reply(200, {"tokens": sorted(s.access | s.refresh), "secret": s.client_secret})
            if op == "grant":
                return self.reply(200, self.issue())
            if op == "release":
                s.released.set()
                return self.reply(200, {})
            if op == "expire":
                s.refused |= s.access
                return self.reply(200, {})
        self.reply(400, {"error": "unknown control"})

    # --- OAuth 2 with PKCE
    def authorize(self):
        q = self.query()
        redirect = q.get("redirect_uri", "")
        problems = []
        if q.get("response_type") != "code":
            problems.append("response_type")
        if q.get("client_id") != self.state.client_id:
            problems.append("client_id")
        if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) != 43:
            problems.append("code_challenge")
        if not redirect.startswith("http://127.0.0.1:"):
            problems.append("redirect_uri")
        if problems:
            return self.reply(400, {"error": "invalid_request", "error_description": ",".join(problems)})
        code = "code-" + self.state.new_id()
        with self.state.lock:
            self.state.codes[code] = (q["code_challenge"], redirect)
        target = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(
            {"code": code, "state": q.get("state", "")})
        self.reply(302, b"", headers=[("Location", target)])

    def issue(self):
        with self.state.lock:
            access = "at-" + base64.urlsafe_b64encode(os.urandom(12)).decode()
            refresh = "rt-" + base64.urlsafe_b64encode(os.urandom(12)).decode()
            self.state.access.add(access)
            self.state.refresh.add(refresh)
        return {"access_token": access, "token_type": "bearer", "expires_in": 14400, "refresh_token": refresh}

    def token(self, body):
        f = dict(urllib.parse.parse_qsl(body.decode()))
        if f.get("client_id") != self.state.client_id or (
                self.secret_required and f.get("client_secret") != self.state.client_secret):
            return self.reply(401, {"error": "invalid_client"})
        grant = f.get("grant_type")
        if grant == "authorization_code":
            with self.state.lock:
                saved = self.state.codes.pop(f.get("code", ""), None)
            verifier = f.get("code_verifier", "").encode()
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
            if not saved or saved[0] != challenge or saved[1] != f.get("redirect_uri"):
                return self.reply(400, {"error": "invalid_grant"})
            return self.reply(200, self.issue())
        if grant == "refresh_token":
            with self.state.lock:
                known = f.get("refresh_token") in self.state.refresh
            if not known:
                return self.reply(400, {"error": "invalid_grant"})
            answer = self.issue()
            answer.pop("refresh_token")
            return self.reply(200, answer)
        self.reply(400, {"error": "unsupported_grant_type"})

    # --- file bodies
    def redirect_to_download(self, node):
        """A file's content through a redirect to this server's download path (or the fault)."""
        if self.fault:
            return self.send_file(node, self.fault)
        return self.reply(302, b"", headers=[(
            "Location", "http://localhost:%d/__dl/%s" % (self.server.server_address[1], node.id))])

    def delete_node(self, node):
        with self.state.lock:
            self.state.remove(node)
        return self.reply(204, b"")

    def send_file(self, node, fault):
        kind = fault["kind"] if fault else ""
        size = node.size
        try:
            if kind in ("chunked", "endless", "slow"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                offset = 0
                while kind == "endless" or offset < size:
                    piece = node.read(offset, 65536) if kind != "endless" else b"x" * 4096
                    if not piece:
                        break
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    offset += len(piece)
                    if kind != "chunked":
                        time.sleep(0.02)
                self.wfile.write(b"0\r\n\r\n")
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            announced = 10 * (1 << 30) if kind == "huge" else size
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            limit = size // 2 if kind == "drop" else min(size, 1 << 20) if kind == "huge" else size
            offset = 0
            while offset < limit:
                piece = node.read(offset, min(1 << 20, limit - offset))
                self.wfile.write(piece)
                offset += len(piece)
            if kind in ("drop", "huge"):
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True

    def read_upload_to(self, limit=1 << 31):
        """The request body, read whole (uploads in the tests stay well below the limit)."""
        return self.read_body()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler, state):
    handler.state = state
    server = Server(("127.0.0.1", 0), handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our input.
    sys.stdin.read()
    server.shutdown()
