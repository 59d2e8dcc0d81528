"""A browser for the sign-in tests that answers the loopback address itself instead of asking
the authorize page: "wrong-state" sends a code with another state, "deny" the refusal."""
import sys
import urllib.parse
import urllib.request

mode, address = sys.argv[1], sys.argv[2]
query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(address).query))
if mode == "wrong-state":
    answer = {"code": "code-1", "state": "not-" + query["state"]}
else:
    answer = {"error": "access_denied", "state": query["state"]}
urllib.request.urlopen(query["redirect_uri"] + "?" + urllib.parse.urlencode(answer), timeout=10).read()
