# collect-small written another way: a function called from a loop keeps,
# for each row of a small table, the list of its odd values times ten,
# made by a collect inside the body of another collect (each inner list
# kept as one value); fifteen thousand calls over eight rows of six values.
def collect(body):
    out = []
    body(out.append)
    return out


def odd_tens(table):
    def outer(keep):
        for row in table:
            def inner(keep_inner):
                for v in row:
                    if v % 2 == 1:
                        keep_inner(v * 10)
            keep(collect(inner))
    return collect(outer)


def main():
    rows = []
    for r in range(1, 9):
        rows.append([r * 7 + c for c in range(1, 7)])
    total = 0
    out = []
    for _ in range(15000):
        out = odd_tens(rows)
        for r in out:
            total = total + len(r)
    print(total, "[" + " ".join(str(v) for v in out[-1]) + "]")


main()
