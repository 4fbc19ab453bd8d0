# Labels joined from records: 300 000 texts made inside a function from a
# record's fields, a local, a character, a count and a sum, and 100 000
# lists made from a list and two fields; the lengths summed and every
# 100 000th label printed.
RECORDS = [["alpha", 3], ["beta", 14], ["gamma", 159], ["delta", 2653]]


def label(rec, n):
    name = rec[0]
    return name + "_" + str(rec[1]) + "." + str(n) + ":" + str(n + rec[1])


def main():
    total = 0
    cells = 0
    for i in range(1, 300001):
        s = label(RECORDS[i % 4], i)
        total = total + len(s)
        if 0 == i % 3:
            cells = cells + len(["row"] + [i, s])
        if 0 == i % 100000:
            print(s)
    print(total, cells)


main()
