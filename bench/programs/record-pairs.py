# record-pairs: 100,000 lines of key=value pairs at semicolons, each cut
# into a list of keys and values by find and slicing, the lists kept, two
# values of each looked up again among the keys; prints the number of
# records, of pairs, the sum of the sizes and the characters in the names.
def select_skip(rec, key):
    for k in range(0, len(rec), 2):
        if rec[k] == key:
            return rec[k + 1]
    return None


def main():
    x = 1
    base = []
    for i in range(1, 2001):
        x = (x * 75 + 74) % 65537
        base.append("id=%d;name=n%d;size=%d;kind=%s" % (i, x, x % 97, "abc"[x % 3]))
    lines = base * 50

    records = []
    pairs = 0
    sizes = 0
    chars = 0
    for line in lines:
        rec = []
        start = 0
        while True:
            pos = line.find("=", start)
            rec.append(line[start:pos])
            rest = line.find(";", pos)
            if rest < 0:
                rec.append(line[pos + 1:])
                break
            rec.append(line[pos + 1:rest])
            start = rest + 1
        records.append(rec)
        pairs += len(rec) // 2
        sizes += int(select_skip(rec, "size"))
        chars += len(select_skip(rec, "name"))
    print(len(records), pairs, sizes, chars)


main()
