# The work of foreach-append written another way: a list of a thousand
# integers is walked three thousand times by a collector that hands a keep
# function to its body; every other round goes by index with insert at
# the end instead.
def collect(body):
    out = []
    body(out.append)
    return out


def main():
    src = []
    for i in range(1, 1001):
        src.append(i)
    total = 0
    out = None
    for _ in range(1500):
        def body(keep):
            for v in src:
                keep(v + 1)
        out = collect(body)
        total = total + len(out)
        out = []
        for i in range(len(src)):
            out.insert(len(out), src[i] + 1)
        total = total + len(out)
    print(total, out[-1])


main()
