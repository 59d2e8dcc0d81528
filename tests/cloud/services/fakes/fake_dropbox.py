"""The Dropbox fake: HTTP API v2 (list_folder with cursor pages, download, upload with
autorename or overwrite, delete_v2) and its OAuth endpoints, answering in the shapes of dropbox.json."""
import copy
import json
import urllib.parse

from fake_base import BaseHandler, State, fixture, serve

FIX = fixture("dropbox.json")
PAGE = 200  # entries per page, so larger folders take several


class Handler(BaseHandler):
    authorize_path = "/oauth2/authorize"
    token_path = "/oauth2/token"
    secret_required = False

    def error_body(self, status, message):
        body = copy.deepcopy(FIX["error"]["response"])
        body["error_summary"] = message
        return body

    def check(self, name, argument):
        """Our request against the documented parameters: a 400 names what is wrong."""
        spec = FIX[name]
        if not isinstance(argument, dict):
            return "argument is not an object"
        unknown = set(argument) - set(spec["parameters"])
        missing = set(spec["required"]) - set(argument)
        if unknown or missing:
            return "unknown %s, missing %s" % (sorted(unknown), sorted(missing))
        for key, value in spec.get("request", spec.get("request_arg", {})).items():
            if key in argument and type(argument[key]) is not type(value):
                return "%s has the wrong type" % key
        return None

    def metadata(self, node):
        s = self.state
        template = FIX["list_folder"]["response"]["entries"][1 if node.folder else 0]
        entry = copy.deepcopy(template)
        path = s.path_of(node)
        entry.update({"id": "id:" + node.id, "name": node.name, "path_display": path, "path_lower": path.lower()})
        if not node.folder:
            entry["size"] = node.size
        return entry

    def page(self, folder_id, offset, limit):
        limit = max(1, min(int(limit), PAGE))
        kids = self.state.children(folder_id)
        answer = copy.deepcopy(FIX["list_folder"]["response"])
        answer.update({"entries": [self.metadata(n) for n in kids[offset: offset + limit]],
                       "cursor": "%s:%d:%d" % (folder_id, offset + limit, limit),
                       "has_more": offset + limit < len(kids)})
        return self.reply(200, answer)

    def lookup(self, path):
        node = self.state.find(path)
        return node

    def api(self, path, body):
        s = self.state
        if path in ("/2/files/list_folder", "/2/files/list_folder/continue", "/2/files/delete_v2"):
            try:
                argument = json.loads(body or b"null")
            except ValueError:
                return self.error(400, "body is not JSON")
            name = path[len("/2/files/"):].replace("/", "_")
            problem = self.check(name, argument)
            if problem:
                return self.error(400, problem)
        if path == "/2/files/list_folder":
            node = self.lookup(argument["path"]) if argument["path"] != "" else s.nodes[s.root_id]
            if argument["path"] not in ("",) and not argument["path"].startswith("/"):
                return self.error(400, "path must start with / or be empty")
            if node is None or not node.folder:
                return self.error(409, "path/not_found/")
            return self.page(node.id, 0, argument.get("limit", PAGE))
        if path == "/2/files/list_folder/continue":
            try:
                folder_id, offset, limit = argument["cursor"].split(":")
            except ValueError:
                return self.error(409, "reset/")
            return self.page(folder_id, int(offset), int(limit))
        if path == "/2/files/delete_v2":
            node = self.lookup(argument["path"])
            if node is None or node.parent is None:
                return self.error(409, "path_lookup/not_found/")
            meta = self.metadata(node)
            with s.lock:
                s.remove(node)
            return self.reply(200, {"metadata": meta})
        if path in ("/2/files/download", "/2/files/upload"):
            try:
                argument = json.loads(self.headers.get("Dropbox-API-Arg", "null"))
            except ValueError:
                return self.error(400, "Dropbox-API-Arg is not JSON")
            problem = self.check(path[len("/2/files/"):], argument)
            if problem:
                return self.error(400, problem)
            if path == "/2/files/download":
                node = self.lookup(argument["path"])
                if node is None or node.folder:
                    return self.error(409, "path/not_found/")
                return self.send_file(node, self.fault)
            parts = [p for p in argument["path"].split("/") if p]
            parent = self.lookup("/" + "/".join(parts[:-1]))
            if parent is None or not parent.folder or not parts:
                return self.error(409, "path/not_found/")
            name = parts[-1]
            with s.lock:
                existing = s.child_named(parent.id, name)
                mode = argument.get("mode", "add")
                if mode not in ("add", "overwrite"):
                    return self.error(400, "mode %r is not one this fake knows" % (mode,))
                if existing is not None and mode == "overwrite" and not existing.folder:
                    existing.data, existing.size = body, len(body)
                    return self.reply(200, self.metadata(existing))
                if existing is not None:
                    if mode == "add" and not argument.get("autorename"):
                        return self.error(409, "path/conflict/file/")
                    stem, dot, ext = name.rpartition(".")
                    n = 1
                    while s.child_named(parent.id, name):
                        name = "%s (%d).%s" % (stem, n, ext) if dot else "%s (%d)" % (ext, n)
                        n += 1
                node = s.add(parent.id, name, False, data=body)
            return self.reply(200, self.metadata(node))
        self.error(404, "no such endpoint")


if __name__ == "__main__":
    serve(Handler, State("0", "r7wq3nb6xv2jd9s", "h4kd8wm1vbq6rfe"))
