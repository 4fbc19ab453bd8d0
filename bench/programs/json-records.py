# JSON: 60 000 records made into about 5 MB of JSON text and parsed back;
# prints the record count, the sum of the ids, the characters of the names
# and the number of tags.
import json


def main():
    records = []
    for i in range(1, 60001):
        records.append({
            "id": i,
            "name": "record number %d of the bench" % i,
            "score": i % 1000 / 4,
            "active": i % 3 == 0,
            "tags": ["alpha", "beta", "gamma"][: 1 + i % 3],
            "note": None,
        })
    text = json.dumps(records, separators=(",", ":"))
    data = json.loads(text)
    ids = 0
    names = 0
    tags = 0
    for r in data:
        ids += r["id"]
        names += len(r["name"])
        tags += len(r["tags"])
    print(len(data), ids, names, tags)


main()
