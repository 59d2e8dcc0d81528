"""The Box fake: API 2.0 folder items paged by offset, file content through a redirect to a
download host, multipart uploads (409 on a taken name, new versions), deletes, and the OAuth
endpoints, in the shapes of box.json."""
import copy
import email.parser
import email.policy
import json

from fake_base import BaseHandler, State, fixture, serve

FIX = fixture("box.json")
PAGE = 200


class Handler(BaseHandler):
    authorize_path = "/api/oauth2/authorize"
    token_path = "/oauth2/token"

    def error_body(self, status, message):
        body = copy.deepcopy(FIX["error"]["response"])
        body.update({"status": status, "message": message})
        return body

    def item(self, node):
        out = copy.deepcopy(FIX["folder_items"]["response"]["entries"][1 if node.folder else 0])
        out.update({"id": node.id, "name": node.name})
        if not node.folder:
            out["size"] = node.size
        return out

    def form(self, body):
        message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        parts = {}
        if message.is_multipart():
            for part in message.iter_parts():
                parts[part.get_param("name", header="content-disposition")] = part.get_payload(decode=True)
        return parts

    def api(self, path, body):
        s = self.state
        q = self.query()
        if path.startswith("/2.0/folders/") and path.endswith("/items"):
            unknown = set(q) - set(FIX["folder_items"]["parameters"])
            if unknown:
                return self.error(400, "unknown parameters %s" % sorted(unknown))
            node = s.nodes.get(path[len("/2.0/folders/"):-len("/items")])
            if node is None or not node.folder:
                return self.error(404, "Not Found")
            limit = max(1, min(int(q.get("limit", 100)), PAGE))
            offset = int(q.get("offset", 0))
            kids = s.children(node.id)
            answer = copy.deepcopy(FIX["folder_items"]["response"])
            answer.update({"entries": [self.item(n) for n in kids[offset: offset + limit]], "limit": limit,
                           "offset": offset, "total_count": len(kids)})
            return self.reply(200, answer)
        if path.startswith("/2.0/files/"):
            rest = path[len("/2.0/files/"):]
            file_id, _, tail = rest.partition("/")
            node = s.nodes.get(file_id)
            if node is None or node.folder:
                return self.error(404, "Not Found")
            if tail == "content" and self.command == "GET":
                return self.redirect_to_download(node)
            if tail == "" and self.command == "DELETE":
                return self.delete_node(node)
        if path == "/api/2.0/files/content" or (path.startswith("/api/2.0/files/") and path.endswith("/content")):
            parts = self.form(body)
            if set(parts) != set(FIX["upload"]["form_parts"]):
                return self.error(400, "form parts %s" % sorted(parts))
            try:
                attributes = json.loads(parts["attributes"])
            except ValueError:
                return self.error(400, "attributes are not JSON")
            with s.lock:
                if path == "/api/2.0/files/content":
                    if set(attributes) - set(FIX["upload"]["attribute_keys"]) or "parent" not in attributes:
                        return self.error(400, "bad attributes")
                    parent = s.nodes.get(str(attributes["parent"].get("id")))
                    if parent is None or not parent.folder:
                        return self.error(404, "Not Found")
                    existing = s.child_named(parent.id, attributes.get("name", ""))
                    if existing is not None:
                        conflict = copy.deepcopy(FIX["conflict"]["response"])
                        conflict["context_info"]["conflicts"].update({"id": existing.id, "name": existing.name})
                        return self.reply(409, conflict)
                    node = s.add(parent.id, attributes["name"], False, data=parts["file"])
                else:
                    if set(attributes) - set(FIX["upload_version"]["attribute_keys"]):
                        return self.error(400, "bad attributes")
                    node = s.nodes.get(path[len("/api/2.0/files/"):-len("/content")])
                    if node is None or node.folder:
                        return self.error(404, "Not Found")
                    node.data = parts["file"]
                    node.size = len(node.data)
            answer = copy.deepcopy(FIX["upload"]["response"])
            answer["entries"] = [self.item(node)]
            return self.reply(201, answer)
        self.error(404, "no such endpoint")


if __name__ == "__main__":
    serve(Handler, State("0", "w8nc3jgq7bmt2yzh5oad9rxl1kfv6ewi", ""))
