# 100,000 records, each a list of a group and a pseudo-random number,
# sorted through a compare function reading their fields: by group, then
# by number in descending order.
# The generator is x := (x * 1029 + 12345) mod 2^20, the same in every language.
from functools import cmp_to_key


def by_fields(p, q):
    if p[0] == q[0]:
        return (p[1] < q[1]) - (p[1] > q[1])
    return (p[0] > q[0]) - (p[0] < q[0])


def main():
    x = 1
    b = []
    for _ in range(100000):
        x = (x * 1029 + 12345) % 1048576
        b.append([x % 100, x])
    b.sort(key=cmp_to_key(by_fields))
    show = lambda r: "[" + " ".join(str(v) for v in r) + "]"
    print(show(b[0]), show(b[49999]), show(b[-1]))


main()
