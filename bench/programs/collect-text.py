# collect-small written another way: the words of a list, each followed by
# a space, are kept into a list of pieces cleared before each call and
# joined into a string; a hundred thousand calls over ten words.
def collect_into(body, out):
    body(out.append)
    return out


def spaced(ws, out):
    out.clear()

    def body(keep):
        for w in ws:
            keep(str(w))
            keep(" ")
    collect_into(body, out)
    return "".join(out)


def main():
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]
    buf = []
    total = 0
    for _ in range(100000):
        total = total + len(spaced(words, buf))
    print(total, spaced(words, buf))


main()
