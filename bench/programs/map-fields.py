# Maps updated by a function: 50 000 dicts of four keys, each passed ten
# times to a function that updates two keys through its argument; prints
# the sums of two keys.
def touch(m):
    m["hits"] = m["hits"] + 1
    m["total"] = m["total"] + m["weight"]


def main():
    maps = []
    for i in range(1, 50001):
        maps.append({"hits": 0, "weight": i % 13, "label": "x", "total": 0})
    for _ in range(10):
        for m in maps:
            touch(m)
    hits = 0
    total = 0
    for m in maps:
        hits += m["hits"]
        total += m["total"]
    print(hits, total)


main()
