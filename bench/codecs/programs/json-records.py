# JSON round trip of 60,000 flat records: records from a small generator,
# written with json.dumps (about 5 MB) and read back with json.loads.
import json

words = ["alpha", "beta", "gamma", "delta", "série", "übung", "line\nbreak", "tab\there", 'q"uote', "中文"]
x = 1
records = []
for i in range(60000):
    x = (x * 75 + 74) % 65537
    records.append({
        "id": x,
        "name": words[x % 10],
        "score": x / 4.0,
        "active": x % 2 == 0,
        "parent": None if x % 3 == 0 else x % 1000,
        "tags": [words[x % 3]],
        "point": {"x": x % 201 - 100, "y": x % 100 / 10.0},
    })
text = json.dumps(records, ensure_ascii=False, separators=(",", ":"))
data = json.loads(text)
print(len(text), len(data))
