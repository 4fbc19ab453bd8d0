# Values joined inside functions, from their arguments: 200 000 file names
# made from a folder, a base text, a count and an extension, and 200 000
# rows made from a list of two words and two more values; the lengths
# summed and every 50 000th name and row printed.
def make_name(d, base, n):
    return d + base + "-" + str(n) + ".txt"


def make_row(head, a, b):
    return head + [a, b * 2]


def main():
    d = "/tmp/out/"
    total = 0
    rows = 0
    for i in range(1, 200001):
        name = make_name(d, "part", i)
        row = make_row(["id", "value"], i, i)
        total = total + len(name)
        rows = rows + len(row)
        if 0 == i % 50000:
            print(name)
            print("[" + " ".join(str(v) for v in row) + "]")
    print(total, rows)


main()
