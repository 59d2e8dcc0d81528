"""The Google Drive fake: REST v3 files.list (children of one folder by query, paged by token,
fields honoured), files.get?alt=media, resumable uploads and updates, files.delete, and the OAuth
endpoints of an installed application, in the shapes of google_drive.json."""
import copy
import json
import re
import urllib.parse

from fake_base import BaseHandler, State, fixture, serve

FIX = fixture("google_drive.json")
FOLDER = "application/vnd.google-apps.folder"
PAGE = 200
QUERY = re.compile(r"^'((?:[^'\\]|\\.)*)' in parents and trashed = false$")


class Handler(BaseHandler):
    authorize_path = "/o/oauth2/v2/auth"
    token_path = "/token"
    secret_required = True
    sessions = {}

    def error_body(self, status, message):
        body = copy.deepcopy(FIX["error"]["response"])
        body["error"].update({"code": status, "message": message})
        body["error"]["errors"][0]["message"] = message
        return body

    def resource(self, node, fields=None):
        template = FIX["files_list"]["response"]["files"][1 if node.folder else 0]
        out = copy.deepcopy(template)
        out.update({"id": node.id, "name": node.name})
        if node.folder:
            out["mimeType"] = FOLDER
        else:
            stem, dot, ext = node.name.rpartition(".")
            out.update({"mimeType": "application/pdf" if ext.lower() == "pdf" else "text/plain", "size": str(node.size)})
            if dot and stem:
                out["fileExtension"] = ext
            else:
                out.pop("fileExtension", None)
        if fields is not None:
            out = {k: v for k, v in out.items() if k in fields}
        return out

    def api(self, path, body):
        s = self.state
        q = self.query()
        if path == "/drive/v3/files" and self.command == "GET":
            unknown = set(q) - set(FIX["files_list"]["parameters"])
            if unknown:
                return self.error(400, "unknown parameters %s" % sorted(unknown))
            match = QUERY.match(q.get("q", ""))
            if not match:
                return self.error(400, "Invalid Value: q")
            folder_id = re.sub(r"\\(.)", r"\1", match.group(1))
            node = s.nodes.get(folder_id)
            if node is None or not node.folder:
                return self.error(404, "File not found: %s." % folder_id)
            fields = None
            m = re.search(r"files\(([^)]*)\)", q.get("fields", ""))
            if m:
                fields = set(f.strip() for f in m.group(1).split(","))
            size = max(1, min(int(q.get("pageSize", 100)), PAGE))
            offset = int(q.get("pageToken") or 0)
            kids = s.children(node.id)
            answer = copy.deepcopy(FIX["files_list"]["response"])
            answer["files"] = [self.resource(n, fields) for n in kids[offset: offset + size]]
            if offset + size < len(kids):
                answer["nextPageToken"] = str(offset + size)
            else:
                answer.pop("nextPageToken")
            return self.reply(200, answer)
        if path.startswith("/drive/v3/files/"):
            node = s.nodes.get(path[len("/drive/v3/files/"):])
            if node is None or node.parent is None:
                return self.error(404, "File not found.")
            if self.command == "DELETE":
                return self.delete_node(node)
            if q.get("alt") == "media" and not node.folder:
                return self.send_file(node, self.fault)
            return self.reply(200, self.resource(node))
        if path.startswith("/upload/drive/v3/files/") and q.get("uploadType") == "resumable" and self.command == "PATCH":
            missing = [h for h in FIX["files_update_resumable"]["request_headers"] if h not in self.headers]
            try:
                meta = json.loads(body or b"{}")
            except ValueError:
                meta = None
            if missing or not isinstance(meta, dict) or set(meta) - set(FIX["files_update_resumable"]["metadata_parameters"]):
                return self.error(400, "bad resumable update: %s" % missing)
            node = s.nodes.get(path[len("/upload/drive/v3/files/"):])
            if node is None or node.folder:
                return self.error(404, "File not found.")
            upload_id = s.new_id()
            Handler.sessions[upload_id] = {"update": node.id}
            host = self.headers.get("Host")
            return self.reply(200, b"", headers=[(
                "Location", "http://%s/upload/drive/v3/files?uploadType=resumable&upload_id=%s" % (host, upload_id))])
        if path == "/upload/drive/v3/files" and q.get("uploadType") == "resumable":
            if self.command == "POST":
                missing = [h for h in FIX["files_create_resumable"]["request_headers"] if h not in self.headers]
                try:
                    meta = json.loads(body or b"null")
                except ValueError:
                    meta = None
                if missing or not isinstance(meta, dict) or set(meta) - set(FIX["files_create_resumable"]["metadata_parameters"]):
                    return self.error(400, "bad resumable start: %s" % missing)
                parents = meta.get("parents") or ["root"]
                if not isinstance(parents, list) or parents[0] not in s.nodes:
                    return self.error(404, "File not found: parent.")
                upload_id = s.new_id()
                Handler.sessions[upload_id] = meta
                host = self.headers.get("Host")
                return self.reply(200, b"", headers=[(
                    "Location", "http://%s/upload/drive/v3/files?uploadType=resumable&upload_id=%s" % (host, upload_id))])
            if self.command == "PUT":
                meta = Handler.sessions.pop(q.get("upload_id", ""), None)
                if meta is None:
                    return self.error(404, "no such upload session")
                with s.lock:
                    if "update" in meta:
                        node = s.nodes.get(meta["update"])
                        if node is None:
                            return self.error(404, "File not found.")
                        node.data, node.size = body, len(body)
                    else:
                        node = s.add((meta.get("parents") or ["root"])[0], meta["name"], False, data=body)
                out = copy.deepcopy(FIX["files_create_resumable"]["response"])
                out.update({"id": node.id, "name": node.name})
                return self.reply(200, out)
        self.error(404, "no such endpoint")


if __name__ == "__main__":
    serve(Handler, State("root", "416078593160.apps.googleusercontent.com", "Zk2Rb9Xw4Nq7Lt1Ys6Dh3Gmc"))
