# The work of collect-keep's second half written another way: a list of a
# thousand integers is copied three thousand times, each value plus one
# inserted at a position kept at the new list's end; every copy is then
# walked by index, each value doubled in place, and measured.
def main():
    src = []
    for i in range(1, 1001):
        src.append(i)
    total = 0
    out = None
    for _ in range(3000):
        out = []
        at = 0
        for v in src:
            out.insert(at, v + 1)
            at = at + 1
        for i in range(len(out)):
            out[i] = 2 * out[i]
        total = total + len(out)
    print(total, out[0], out[-1])


main()
