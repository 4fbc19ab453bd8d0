# collect-small written another way: the body walks the values by index,
# and the collector keeps them in one list cleared before each call, a
# hundred and fifty thousand times over ten values.
def collect_into(body, buf):
    body(buf.append)
    return buf


def main():
    src = []
    for i in range(1, 11):
        src.append(i)
    buf = []

    def body(keep):
        for i in range(len(src)):
            keep(src[i] + 1)

    total = 0
    for _ in range(150000):
        buf.clear()
        collect_into(body, buf)
        total = total + len(buf)
    print(total, buf[-1])


main()
