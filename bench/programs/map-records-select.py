# Maps read and written with get and item assignment: 100 000 dicts of six
# string keys made from a list of pairs, each updated five times; prints
# the sum of the scores, of the counts and of the lengths of the names.
def main():
    maps = []
    for i in range(1, 100001):
        maps.append(dict([("id", i), ("name", "map %d" % i), ("count", 0), ("score", i % 100), ("seen", False), ("kind", i % 7)]))
    for _ in range(5):
        for m in maps:
            m["count"] = m.get("count") + m.get("kind")
            m["seen"] = True
    scores = 0
    counts = 0
    names = 0
    for m in maps:
        scores += m.get("score")
        counts += m.get("count")
        names += len(m.get("name"))
    print(scores, counts, names)


main()
