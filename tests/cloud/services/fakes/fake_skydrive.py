"""The SkyDrive fake, speaking the drive interface of Microsoft Graph: children of the root
or an item (paged by next links), content through a redirect to a pre-authorised address,
uploads that replace a file of the same name, deletes, and the OAuth endpoints, in the shapes
of skydrive.json."""
import copy
import urllib.parse

from fake_base import BaseHandler, State, fixture, serve

FIX = fixture("skydrive.json")
PAGE = 200


class Handler(BaseHandler):
    authorize_path = "/common/oauth2/v2.0/authorize"
    token_path = "/common/oauth2/v2.0/token"

    def error_body(self, status, message):
        body = copy.deepcopy(FIX["error"]["response"])
        body["error"]["message"] = message
        return body

    def item(self, node):
        template = FIX["list_children"]["response"]["value"][1 if node.folder else 0]
        out = copy.deepcopy(template)
        out.update({"id": node.id, "name": node.name})
        if node.folder:
            out["size"] = 0
            out["folder"] = {"childCount": len(self.state.children(node.id))}
        else:
            out["size"] = node.size
            out["file"] = {"mimeType": "application/octet-stream"}
        return out

    def node_of(self, ref):
        return self.state.nodes.get(self.state.root_id if ref == "root" else ref)

    def api(self, path, body):
        s = self.state
        q = self.query()
        prefix = "/v1.0/me/drive/"
        if not path.startswith(prefix):
            return self.error(404, "no such endpoint")
        rest = path[len(prefix):]
        if ":/" in rest and rest.endswith(":/content") and self.command == "PUT":
            where, _, name = rest[: -len(":/content")].partition(":/")
            parent = self.node_of("root" if where == "root" else where.split("/", 1)[1] if where.startswith("items/") else "")
            if set(q) - set(FIX["upload"]["parameters"]):
                return self.error(400, "unknown parameters")
            if parent is None or not parent.folder or "/" in name:
                return self.error(404, "The resource could not be found.")
            with s.lock:
                existing = s.child_named(parent.id, name)
                if existing is not None and q.get("@microsoft.graph.conflictBehavior") == "replace":
                    existing.data, existing.size = body, len(body)
                    node = existing
                elif existing is not None:
                    return self.error(409, "nameAlreadyExists")
                else:
                    node = s.add(parent.id, name, False, data=body)
            return self.reply(201, self.item(node))
        if rest.endswith("/children") and self.command == "GET":
            ref = "root" if rest == "root/children" else rest[len("items/"):-len("/children")]
            node = self.node_of(ref)
            if set(q) - set(FIX["list_children"]["parameters"]):
                return self.error(400, "unknown parameters %s" % sorted(set(q)))
            if node is None or not node.folder:
                return self.error(404, "The resource could not be found.")
            offset = int(q.get("$skipToken") or 0)
            top = max(1, min(int(q.get("$top", 200)), PAGE))
            kids = s.children(node.id)
            answer = copy.deepcopy(FIX["list_children"]["response"])
            answer["value"] = [self.item(n) for n in kids[offset: offset + top]]
            if offset + top < len(kids):
                nq = dict(q, **{"$skipToken": str(offset + top)})
                answer["@odata.nextLink"] = "http://%s%s?%s" % (self.headers.get("Host"), path, urllib.parse.urlencode(nq))
            else:
                answer.pop("@odata.nextLink")
            return self.reply(200, answer)
        if rest.startswith("items/"):
            item_id, _, tail = rest[len("items/"):].partition("/")
            node = s.nodes.get(item_id)
            if node is None or node.parent is None:
                return self.error(404, "The resource could not be found.")
            if tail == "content" and self.command == "GET" and not node.folder:
                return self.redirect_to_download(node)
            if tail == "" and self.command == "DELETE":
                return self.delete_node(node)
        self.error(404, "no such endpoint")


if __name__ == "__main__":
    serve(Handler, State("rootid", "7A31F9C2B84E65D0", ""))
