# JSON round trip of a tree of 87,381 nested objects: eight levels deep,
# four children to a node, each node an object with a few fields; written
# with json.dumps(indent=2) and read back with json.loads.
import json

x = 1


def node(depth):
    global x
    x = (x * 75 + 74) % 65537
    kids = [node(depth - 1) for _ in range(4)] if depth > 0 else []
    return {"id": x, "label": "n" + str(x), "weight": x / 8.0, "leaf?": depth == 0, "kids": kids}


tree = node(7)
text = json.dumps(tree, indent=2, ensure_ascii=False, separators=(",", ": "))
data = json.loads(text)
print(len(text), len(data["kids"]))
