# collect-small written another way: collect runs inside a function, over
# a body of nested blocks, and keeps each pair of values in order as a
# list of its own; a hundred thousand calls over ten values.
def collect(body):
    out = []
    body(out.append)
    return out


def ordered_pairs(values):
    def body(keep):
        for i in range(0, len(values), 2):
            a, b = values[i], values[i + 1]
            if a < b:
                keep([a, b])
            else:
                keep([b, a])
    return collect(body)


def main():
    src = []
    for i in range(1, 11):
        src.append(i * 3 if i % 2 == 1 else i)
    total = 0
    out = []
    for _ in range(100000):
        out = ordered_pairs(src)
        total = total + len(out)
    print(total, "[" + " ".join(str(v) for v in out[-1]) + "]")


main()
