# Maps: 100 000 dicts of six keys made in a loop, each updated five times;
# prints the sum of the scores, of the counts and of the lengths of the
# names.
def main():
    maps = []
    for i in range(1, 100001):
        maps.append({"id": i, "name": "map %d" % i, "count": 0, "score": i % 100, "seen": False, "kind": i % 7})
    for _ in range(5):
        for m in maps:
            m["count"] = m["count"] + m["kind"]
            m["seen"] = True
    scores = 0
    counts = 0
    names = 0
    for m in maps:
        scores += m["score"]
        counts += m["count"]
        names += len(m["name"])
    print(scores, counts, names)


main()
