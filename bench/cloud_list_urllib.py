"""The peer of the cloud listing benchmark: the same list_folder pages as the Dropbox service
asks for, fetched with urllib and parsed as JSON; prints the number of entries."""
import json
import sys
import urllib.request

base, token, path = sys.argv[1], sys.argv[2], sys.argv[3]


def call(endpoint, argument):
    request = urllib.request.Request(base + endpoint, data=json.dumps(argument).encode(), method="POST",
                                     headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    with urllib.request.urlopen(request) as answer:
        return json.loads(answer.read())


page = call("/2/files/list_folder", {"path": path, "recursive": False, "include_deleted": False, "limit": 2000})
entries = list(page["entries"])
while page["has_more"]:
    page = call("/2/files/list_folder/continue", {"cursor": page["cursor"]})
    entries += page["entries"]
print(len(entries))
